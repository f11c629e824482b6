#include "core/util/self_contained_picture.h"

#include <algorithm>
#include <optional>

namespace {

constexpr qsizetype kShownReference = 80;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Whether text holds word at from, compared without case.
bool holdsWordAt(const QByteArray& text, qsizetype from, const char* word) {
  for (qsizetype i = 0; word[i] != '\0'; ++i) {
    if (from + i >= text.size() || lower(text[from + i]) != word[i]) return false;
  }
  return true;
}

// The first place at or after from where text holds word (lower case), compared without case; -1 when none.
qsizetype findWord(const QByteArray& text, const char* word, qsizetype from = 0) {
  const char first = word[0];
  for (qsizetype i = from; i < text.size(); ++i) {
    if (lower(text[i]) == first && holdsWordAt(text, i, word)) return i;
  }
  return -1;
}

QByteArray lowered(const QByteArray& text) {
  QByteArray out = text;
  for (char& c : out) c = lower(c);
  return out;
}

// The part of a name after its namespace prefix, in lower case.
QByteArray localName(const QByteArray& name) { return lowered(name.mid(name.lastIndexOf(':') + 1)); }

QString shown(const QByteArray& reference) {
  QByteArray text = reference.trimmed();
  if (text.size() > kShownReference) text = text.left(kShownReference) + "…";
  return QString::fromUtf8(text);
}

QString refersTo(const QByteArray& reference) {
  return QStringLiteral("an SVG picture that refers to ") + shown(reference);
}

// An embedded picture: the SVG reader decodes what follows the last "base64," and hands it to the image readers,
// which take an SVG (or its compressed form) by its content; so it must be a picture of its own.
QString dataRefusal(const QByteArray& value) {
  const qsizetype at = value.lastIndexOf("base64,");
  if (at < 0) return {};  // the SVG reader draws no other embedded form
  const QByteArray picture = QByteArray::fromBase64(value.mid(at + 7));
  if (!self_contained_picture::rasterFormat(picture).isEmpty()) return {};
  return QStringLiteral("an SVG picture that embeds a picture other than PNG, JPEG, GIF or BMP");
}

// Every url( of a CSS text or attribute value leads to "#fragment" or "data:".
QString urlRefusal(const QByteArray& value) {
  for (qsizetype at = findWord(value, "url("); at >= 0; at = findWord(value, "url(", at + 4)) {
    qsizetype target = at + 4;
    while (target < value.size() && (isSpace(value[target]) || value[target] == '"' || value[target] == '\'')) {
      ++target;
    }
    if (target < value.size() && value[target] == '#') continue;
    if (holdsWordAt(value, target, "data:")) continue;
    return refersTo(value.mid(at, kShownReference));
  }
  return {};
}

// A style sheet's text: no @import, no url( leading outside, and no escapes, which could spell either.
QString cssRefusal(const QByteArray& css) {
  if (findWord(css, "@import") >= 0) return QStringLiteral("an SVG picture whose style imports another style sheet");
  if (css.contains('\\')) return QStringLiteral("an SVG picture whose style holds escaped characters");
  return urlRefusal(css);
}

// The elements whose content the SVG reader lays out as text: drawing a text costs far more than drawing a shape.
bool isTextElement(const QByteArray& local) {
  return local == "text" || local == "tspan" || local == "textpath" || local == "textarea" || local == "tref";
}

// What the reader and the view do with a style sheet: every element is matched against every selector, and the
// declarations of each match are applied to it. Each selector ends at "," or "{" and each declaration at ";" or
// "}", so these marks count both (an empty block counts twice: a bound, not a census).
qsizetype styleItems(const QByteArray& css) {
  qsizetype items = 0;
  for (const char c : css) items += c == ',' || c == '{' || c == ';' || c == '}';
  return items;
}

// Reads an SVG text as far as its references go: tags and their attributes, comments, CDATA sections, processing
// instructions and the DOCTYPE with its declarations, each once.
class Scan {
 public:
  explicit Scan(const QByteArray& bytes) : m_b(bytes) {}

  QString refusal() {
    if (QString why = self_contained_picture::sizeRefusal(m_b); !why.isEmpty()) return why;
    if (m_b.contains('\0')) return QStringLiteral("an SVG text in an encoding the check does not read");
    if (m_b.startsWith("\xef\xbb\xbf")) m_at = 3;
    skipSpace();
    if (m_at >= m_b.size() || m_b[m_at] != '<') return QStringLiteral("no SVG text");
    while (m_why.isEmpty() && m_at < m_b.size()) {
      const qsizetype tag = m_b.indexOf('<', m_at);
      const qsizetype end = tag < 0 ? m_b.size() : tag;
      if (m_inStyle) appendStyleText(m_b.mid(m_at, end - m_at));
      if (m_textDepth > 0) m_textBytes += end - m_at;
      if (!m_why.isEmpty()) break;
      m_at = end;
      if (tag >= 0) markup();
    }
    if (m_why.isEmpty() && m_inStyle) endStyle();
    if (m_why.isEmpty()) m_why = workRefusal();
    return m_why;
  }

 private:
  void skipSpace() {
    while (m_at < m_b.size() && isSpace(m_b[m_at])) ++m_at;
  }

  // What drawing the picture costs the reader and the view, against the limits.
  QString workRefusal() const {
    using namespace self_contained_picture;
    if (m_elements > kMaxElements) {
      return QStringLiteral("an SVG picture of more than %1 elements").arg(kMaxElements);
    }
    if (m_attributes > kMaxAttributes) {
      return QStringLiteral("an SVG picture with an element of more than %1 attributes").arg(kMaxAttributes);
    }
    if (m_maxDepth > kMaxDepth) return QStringLiteral("an SVG picture nested deeper than %1 elements").arg(kMaxDepth);
    if (m_textElements > kMaxTextElements) {
      return QStringLiteral("an SVG picture of more than %1 text elements").arg(kMaxTextElements);
    }
    if (m_textBytes > kMaxTextBytes) {
      return QStringLiteral("an SVG picture of more than %1 bytes of text").arg(kMaxTextBytes);
    }
    // Both at most a few hundred thousand, so the product stays far inside 64 bits.
    if (m_elements * m_styleItems > kMaxStyleWork) {
      return QStringLiteral(
                 "an SVG picture whose %1 elements each meet %2 selectors and declarations of its style, "
                 "more than %3 in all")
          .arg(m_elements)
          .arg(m_styleItems)
          .arg(kMaxStyleWork);
    }
    return {};
  }

  void endStyle() {
    m_why = cssRefusal(m_style);
    m_styleItems += styleItems(m_style);
    m_style.clear();
  }

  void cannotFollow() {
    if (m_why.isEmpty()) m_why = QStringLiteral("an SVG text the check cannot follow");
  }

  // m_at after the end marker; false (and the reason) when the text ends first.
  bool skipPast(const char* marker) {
    const qsizetype end = m_b.indexOf(marker, m_at);
    if (end < 0) {
      cannotFollow();
      return false;
    }
    m_at = end + qsizetype(qstrlen(marker));
    return true;
  }

  // A name at m_at: letters and anything else up to a blank, "=", "/", ">", "[", "?", "<" or a quote.
  QByteArray name() {
    const qsizetype from = m_at;
    while (m_at < m_b.size()) {
      const char c = m_b[m_at];
      if (isSpace(c) || c == '=' || c == '/' || c == '>' || c == '[' || c == '"' || c == '\'' || c == '<' || c == '?') {
        break;
      }
      ++m_at;
    }
    return m_b.mid(from, m_at - from);
  }

  // A quoted literal at m_at, without its quotes.
  std::optional<QByteArray> literal() {
    if (m_at >= m_b.size() || (m_b[m_at] != '"' && m_b[m_at] != '\'')) return std::nullopt;
    const qsizetype end = m_b.indexOf(m_b[m_at], m_at + 1);
    if (end < 0) return std::nullopt;
    const QByteArray value = m_b.mid(m_at + 1, end - m_at - 1);
    m_at = end + 1;
    return value;
  }

  // The text of a value with its character references and the five predefined entities resolved; nullopt when it
  // uses an entity of the document's own (which may stand for anything) or a broken reference. A character beyond
  // ASCII becomes "?": no reference is spelt with one.
  static std::optional<QByteArray> resolved(const QByteArray& raw) {
    QByteArray out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
      if (raw[i] != '&') {
        out += isSpace(raw[i]) ? ' ' : raw[i];
        continue;
      }
      const qsizetype end = raw.indexOf(';', i + 1);
      if (end < 0) return std::nullopt;
      const QByteArray entity = raw.mid(i + 1, end - i - 1);
      i = end;
      if (entity == "lt") {
        out += '<';
      } else if (entity == "gt") {
        out += '>';
      } else if (entity == "amp") {
        out += '&';
      } else if (entity == "quot") {
        out += '"';
      } else if (entity == "apos") {
        out += '\'';
      } else if (entity.startsWith('#')) {
        bool ok = false;
        const uint code = entity.startsWith("#x") ? entity.mid(2).toUInt(&ok, 16) : entity.mid(1).toUInt(&ok, 10);
        if (!ok) return std::nullopt;
        out += code > 0 && code < 0x80 ? char(code) : '?';
      } else {
        return std::nullopt;
      }
    }
    return out;
  }

  void markup() {
    if (holdsWordAt(m_b, m_at, "<!--")) {
      m_at += 4;
      skipPast("-->");
    } else if (holdsWordAt(m_b, m_at, "<![cdata[")) {
      m_at += 9;
      const qsizetype from = m_at;
      if (skipPast("]]>") && m_inStyle) m_style += m_b.mid(from, m_at - 3 - from);
    } else if (holdsWordAt(m_b, m_at, "<!doctype")) {
      m_at += 9;
      doctype();
    } else if (holdsWordAt(m_b, m_at, "<?")) {
      m_at += 2;
      instruction();
    } else if (holdsWordAt(m_b, m_at, "</")) {
      m_at += 2;
      const QByteArray closed = localName(name());
      if (m_inStyle && closed == "style" && m_why.isEmpty()) {
        m_inStyle = false;
        endStyle();
      }
      if (m_depth > 0) --m_depth;
      if (m_textDepth > 0 && isTextElement(closed)) --m_textDepth;
      skipPast(">");
    } else if (holdsWordAt(m_b, m_at, "<!")) {
      cannotFollow();
    } else {
      ++m_at;
      startTag();
    }
  }

  void setWorkRefusal() { m_why = workRefusal(); }

  void appendStyleText(const QByteArray& raw) {
    const std::optional<QByteArray> text = resolved(raw);
    if (!text) {
      m_why = QStringLiteral("an SVG picture whose style uses an entity");
      return;
    }
    m_style += *text;
  }

  void startTag() {
    const QByteArray element = localName(name());
    if (element.isEmpty()) return cannotFollow();
    // Counted as they come, so that a picture far beyond a limit is not read to its end.
    const bool text = isTextElement(element);
    if (++m_elements > self_contained_picture::kMaxElements) return setWorkRefusal();
    if (text && ++m_textElements > self_contained_picture::kMaxTextElements) return setWorkRefusal();
    int attributes = 0;
    while (m_why.isEmpty()) {
      skipSpace();
      if (m_at >= m_b.size()) return cannotFollow();
      if (m_b[m_at] == '>') {
        ++m_at;
        m_inStyle = m_inStyle || element == "style";
        m_maxDepth = std::max(m_maxDepth, ++m_depth);
        if (m_maxDepth > self_contained_picture::kMaxDepth) return setWorkRefusal();
        if (text) ++m_textDepth;
        return;
      }
      if (holdsWordAt(m_b, m_at, "/>")) {
        m_at += 2;
        return;
      }
      const QByteArray attribute = name();
      skipSpace();
      if (attribute.isEmpty() || m_at >= m_b.size() || m_b[m_at] != '=') return cannotFollow();
      if (++attributes > self_contained_picture::kMaxAttributes) {
        m_attributes = attributes;
        return setWorkRefusal();
      }
      ++m_at;
      skipSpace();
      const std::optional<QByteArray> value = literal();
      if (!value) return cannotFollow();
      m_why = attributeRefusal(element, attribute, *value);
    }
  }

  static QString attributeRefusal(const QByteArray& element, const QByteArray& attribute, const QByteArray& raw) {
    // A namespace declaration names the namespace only; drawing programs spell it with an entity of the document.
    if (attribute == "xmlns" || attribute.startsWith("xmlns:")) return {};
    const std::optional<QByteArray> value = resolved(raw);
    if (!value) return QStringLiteral("an SVG picture whose attribute %1 uses an entity").arg(shown(attribute));
    const QByteArray local = localName(attribute);
    if (local == "href" || local == "src") {
      // The SVG reader takes a value as embedded only when it begins so exactly, and opens whatever else an
      // <image> names as a file, "#…" and " data:" too.
      const QByteArray& target = *value;
      if (target.startsWith("data:")) {
        if (QString why = dataRefusal(target); !why.isEmpty()) return why;
      } else if (!target.isEmpty() && !(target.startsWith('#') && element != "image" && element != "feimage")) {
        return refersTo(target);
      }
    }
    if (local == "style") return cssRefusal(*value);
    return urlRefusal(*value);
  }

  // "<?" read: the XML declaration names an encoding the check reads; a style sheet instruction is never taken.
  void instruction() {
    const QByteArray target = lowered(name());
    const qsizetype from = m_at;
    if (!skipPast("?>")) return;
    const QByteArray data = m_b.mid(from, m_at - 2 - from);
    if (target == "xml-stylesheet" && findWord(data, "href") >= 0) {
      m_why = QStringLiteral("an SVG picture that refers to a style sheet");
    } else if (target == "xml") {
      const qsizetype at = findWord(data, "encoding");
      if (at < 0) return;
      Scan declaration(data);
      declaration.m_at = at + 8;
      declaration.skipSpace();
      if (declaration.m_at < data.size() && data[declaration.m_at] == '=') ++declaration.m_at;
      declaration.skipSpace();
      const std::optional<QByteArray> encoding = declaration.literal();
      const QByteArray code = encoding ? lowered(encoding->trimmed()) : QByteArray();
      if (code != "utf-8" && code != "utf8" && code != "us-ascii" && code != "ascii" && code != "iso-8859-1" &&
          code != "latin1") {
        m_why = QStringLiteral("an SVG text in an encoding the check does not read");
      }
    }
  }

  // An external identifier's literals: only the W3C's own DTDs are named (the SVG reader never loads them).
  void externalId() {
    const bool isPublic = holdsWordAt(m_b, m_at, "public");
    if (!isPublic && !holdsWordAt(m_b, m_at, "system")) return;
    m_at += 6;
    skipSpace();
    if (isPublic && !literal()) return cannotFollow();
    skipSpace();
    const std::optional<QByteArray> system = literal();
    if (!system) return cannotFollow();
    if (!system->startsWith("http://www.w3.org/")) m_why = refersTo(*system);
  }

  void doctype() {
    skipSpace();
    if (name().isEmpty()) return cannotFollow();
    skipSpace();
    externalId();
    skipSpace();
    if (!m_why.isEmpty()) return;
    if (m_at < m_b.size() && m_b[m_at] == '[') {
      ++m_at;
      internalSubset();
      skipSpace();
    }
    if (m_why.isEmpty() && (m_at >= m_b.size() || m_b[m_at] != '>')) return cannotFollow();
    ++m_at;
  }

  // Declarations up to "]": entities only as plain text (no markup, no references, nothing external); no
  // parameter entities and no attribute defaults (which the reader adds to elements).
  void internalSubset() {
    while (m_why.isEmpty()) {
      skipSpace();
      if (m_at >= m_b.size()) return cannotFollow();
      if (m_b[m_at] == ']') {
        ++m_at;
        return;
      }
      if (holdsWordAt(m_b, m_at, "<!--")) {
        m_at += 4;
        skipPast("-->");
      } else if (holdsWordAt(m_b, m_at, "<?")) {
        m_at += 2;
        instruction();
      } else if (holdsWordAt(m_b, m_at, "<!entity")) {
        m_at += 8;
        entity();
      } else if (holdsWordAt(m_b, m_at, "<!element")) {
        m_at += 9;
        const qsizetype end = m_b.indexOf('>', m_at);
        if (end < 0) return cannotFollow();
        const QByteArray model = m_b.mid(m_at, end - m_at);
        if (model.contains('"') || model.contains('\'') || model.contains('%')) return cannotFollow();
        m_at = end + 1;
      } else if (holdsWordAt(m_b, m_at, "<!attlist")) {
        m_why = QStringLiteral("an SVG picture whose DOCTYPE gives attributes defaults");
      } else {
        m_why = QStringLiteral("an SVG picture whose DOCTYPE holds declarations the check does not take");
      }
    }
  }

  void entity() {
    skipSpace();
    if (m_at < m_b.size() && m_b[m_at] == '%') {
      m_why = QStringLiteral("an SVG picture whose DOCTYPE declares a parameter entity");
      return;
    }
    if (name().isEmpty()) return cannotFollow();
    skipSpace();
    if (holdsWordAt(m_b, m_at, "system") || holdsWordAt(m_b, m_at, "public")) {
      m_why = QStringLiteral("an SVG picture that declares an external entity");
      return;
    }
    const std::optional<QByteArray> value = literal();
    if (!value) return cannotFollow();
    if (value->contains('<') || value->contains('&') || value->contains('%')) {
      m_why = QStringLiteral("an SVG picture that declares an entity holding markup or references");
      return;
    }
    if (QString why = urlRefusal(*value); !why.isEmpty()) {
      m_why = why;
      return;
    }
    skipSpace();
    if (m_at >= m_b.size() || m_b[m_at] != '>') return cannotFollow();
    ++m_at;
  }

  const QByteArray& m_b;
  qsizetype m_at = 0;
  bool m_inStyle = false;
  QByteArray m_style;
  QString m_why;
  // The picture's size as the reader and the view meet it.
  qint64 m_elements = 0;
  qsizetype m_depth = 0;
  qsizetype m_maxDepth = 0;
  qint64 m_styleItems = 0;
  qint64 m_textElements = 0;
  qsizetype m_textDepth = 0;
  qint64 m_textBytes = 0;
  int m_attributes = 0;  // of the element that passed the limit
};

}  // namespace

namespace self_contained_picture {

QString sizeRefusal(const QByteArray& bytes) {
  if (bytes.size() <= kMaxSvgBytes) return {};
  return QStringLiteral("an SVG picture of %1 bytes, more than %2").arg(bytes.size()).arg(kMaxSvgBytes);
}

QByteArray rasterFormat(const QByteArray& bytes) {
  if (bytes.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8))) return "png";
  if (bytes.startsWith("\xff\xd8\xff")) return "jpeg";
  if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a")) return "gif";
  if (bytes.startsWith("BM")) return "bmp";
  return {};
}

QString refusal(const QByteArray& bytes) {
  if (!rasterFormat(bytes).isEmpty()) return {};
  return Scan(bytes).refusal();
}

}  // namespace self_contained_picture
