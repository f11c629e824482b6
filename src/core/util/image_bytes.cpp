#include "core/util/image_bytes.h"

#include <QHash>
#include <QXmlStreamReader>
#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "core/util/self_contained_picture.h"

namespace {

enum class Walk { whole, cut, damaged };

quint32 be32(const QByteArray& b, qsizetype at) {
  return quint32(uchar(b[at])) << 24 | quint32(uchar(b[at + 1])) << 16 | quint32(uchar(b[at + 2])) << 8 |
         quint32(uchar(b[at + 3]));
}
quint16 be16(const QByteArray& b, qsizetype at) { return quint16(uchar(b[at]) << 8 | uchar(b[at + 1])); }
quint32 le32(const QByteArray& b, qsizetype at) {
  return quint32(uchar(b[at])) | quint32(uchar(b[at + 1])) << 8 | quint32(uchar(b[at + 2])) << 16 |
         quint32(uchar(b[at + 3])) << 24;
}

// The checksum of PNG chunks (CRC-32 of ISO 3309).
quint32 crc32(const char* data, qsizetype size) {
  static const std::array<quint32, 256> table = [] {
    std::array<quint32, 256> t{};
    for (quint32 n = 0; n < 256; ++n) {
      quint32 c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  quint32 c = 0xffffffffu;
  for (qsizetype i = 0; i < size; ++i) c = table[(c ^ uchar(data[i])) & 0xff] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

// Chunk after chunk from IHDR to IEND, each whole. Like the PNG reader, a wrong checksum damages a critical chunk
// only (an ancillary one is skipped there).
Walk png(const QByteArray& b) {
  qsizetype at = 8;
  bool data = false;
  for (bool first = true;; first = false) {
    if (at + 8 > b.size()) return Walk::cut;
    const quint32 length = be32(b, at);
    const QByteArray type = b.mid(at + 4, 4);
    const bool named =
        std::all_of(type.begin(), type.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
    if (length > 0x7fffffffu || !named || (first && type != "IHDR")) return Walk::damaged;
    if (at + 12 + qsizetype(length) > b.size()) return Walk::cut;
    const bool critical = (type[0] & 0x20) == 0;
    if (critical && crc32(b.constData() + at + 4, 4 + qsizetype(length)) != be32(b, at + 8 + length)) {
      return Walk::damaged;
    }
    data = data || type == "IDAT";
    at += 12 + qsizetype(length);
    if (type == "IEND") return data ? Walk::whole : Walk::damaged;
  }
}

// Segment after segment to the end marker; after a scan header its coded data runs to the next marker that is
// neither a stuffed zero nor a restart.
Walk jpeg(const QByteArray& b) {
  qsizetype at = 2;
  bool scanned = false;
  while (true) {
    if (at >= b.size()) return Walk::cut;
    if (uchar(b[at]) != 0xff) return Walk::damaged;
    while (at < b.size() && uchar(b[at]) == 0xff) ++at;
    if (at >= b.size()) return Walk::cut;
    const uchar marker = uchar(b[at++]);
    if (marker == 0xd9) return scanned ? Walk::whole : Walk::damaged;
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) continue;
    if (marker == 0x00 || marker == 0xd8) return Walk::damaged;
    if (at + 2 > b.size()) return Walk::cut;
    const quint16 length = be16(b, at);
    if (length < 2) return Walk::damaged;
    if (at + length > b.size()) return Walk::cut;
    at += length;
    if (marker != 0xda) continue;
    scanned = true;
    while (true) {
      at = b.indexOf('\xff', at);
      if (at < 0 || at + 1 >= b.size()) return Walk::cut;
      const uchar next = uchar(b[at + 1]);
      if (next == 0xff) {
        ++at;
      } else if (next == 0x00 || (next >= 0xd0 && next <= 0xd7)) {
        at += 2;
      } else {
        break;
      }
    }
  }
}

// Sub-blocks up to their empty one; false when the bytes end first.
bool skipSubBlocks(const QByteArray& b, qsizetype& at) {
  while (true) {
    if (at >= b.size()) return false;
    const uchar size = uchar(b[at++]);
    if (size == 0) return true;
    at += size;
  }
}

// Extensions and images to the trailer.
Walk gif(const QByteArray& b) {
  if (b.size() < 13) return Walk::cut;
  qsizetype at = 13;
  if (const uchar flags = uchar(b[10]); flags & 0x80) at += qsizetype(3) << ((flags & 7) + 1);
  bool image = false;
  while (true) {
    if (at >= b.size()) return Walk::cut;
    const uchar kind = uchar(b[at++]);
    if (kind == 0x3b) return image ? Walk::whole : Walk::damaged;
    if (kind == 0x21) {
      ++at;  // the extension's label
      if (!skipSubBlocks(b, at)) return Walk::cut;
    } else if (kind == 0x2c) {
      if (at + 9 > b.size()) return Walk::cut;
      const uchar flags = uchar(b[at + 8]);
      at += 9;
      if (flags & 0x80) at += qsizetype(3) << ((flags & 7) + 1);
      ++at;  // the LZW code size
      if (!skipSubBlocks(b, at)) return Walk::cut;
      image = true;
    } else {
      return Walk::damaged;
    }
  }
}

quint16 le16(const QByteArray& b, qsizetype at) { return quint16(uchar(b[at]) | uchar(b[at + 1]) << 8); }

// A run-length coded pixel array, pair after pair to its end-of-picture mark; rle4: two pixels a byte.
Walk bmpRuns(const QByteArray& b, qsizetype at, bool rle4) {
  while (true) {
    if (at + 2 > b.size()) return Walk::cut;
    const uchar count = uchar(b[at]);
    const uchar value = uchar(b[at + 1]);
    at += 2;
    if (count > 0 || value == 0) continue;  // a run, or the end of a line
    if (value == 1) return Walk::whole;
    if (value == 2) {
      at += 2;  // a move
      continue;
    }
    qsizetype literal = rle4 ? (value + 1) / 2 : value;
    at += literal + (literal & 1);  // pixels as they are, to a 16-bit boundary
  }
}

// The file header's own size (a size of 0, left out by some writers, is not held against it), and the pixel array
// its info header describes: the image reader fills missing rows in without a complaint.
Walk bmp(const QByteArray& b) {
  if (b.size() < 18) return Walk::cut;
  const quint32 declared = le32(b, 2);
  const quint32 pixels = le32(b, 10);
  const quint32 header = le32(b, 14);
  if (header < 12 || pixels < 14 + header) return Walk::damaged;
  if (declared > quint64(b.size()) || pixels >= quint64(b.size())) return Walk::cut;
  const bool core = header == 12;  // the old header of 16-bit sides
  if (!core && header < 40) return Walk::damaged;
  const qint64 width = core ? le16(b, 18) : qint32(le32(b, 18));
  const qint64 height = core ? le16(b, 20) : qint32(le32(b, 22));
  const quint16 depth = core ? le16(b, 24) : le16(b, 28);
  const quint32 compression = core ? 0 : le32(b, 30);
  if (width <= 0 || height == 0) return Walk::damaged;
  if (compression == 1 && depth == 8) return bmpRuns(b, pixels, false);
  if (compression == 2 && depth == 4) return bmpRuns(b, pixels, true);
  // Uncompressed, with or without bit masks.
  if (compression != 0 && compression != 3 && compression != 4 && compression != 6) return Walk::damaged;
  if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) return Walk::damaged;
  const quint64 row = (quint64(width) * depth + 31) / 32 * 4;
  const quint64 rows = quint64(height < 0 ? -height : height);
  return rows > (quint64(b.size()) - pixels) / row ? Walk::cut : Walk::whole;
}

bool looksLikeXml(const QByteArray& b) {
  const QByteArray start = b.left(64).trimmed();
  return start.startsWith('<') || start.startsWith("\xef\xbb\xbf<");
}

// What keeps the XML reader's work in proportion to a document's size. It compares each attribute of an element
// with every other one, looks each prefix up through every namespace declaration in force, checks each element
// against every attribute the DTD declares, and reads an entity's text again at each reference: a few hundred
// kilobytes of such a document kept the window's thread for minutes. No picture the tool is served comes near these.
constexpr int kMaxAttributes = self_contained_picture::kMaxAttributes;  // of one element
constexpr int kMaxNamespaces = 256;                                     // declarations in force at once
constexpr int kMaxDeclaredAttributes = 64;                              // in the DTD, all lists together
// And an entity holds plain text only (no markup, no other entity, no parameter entity), and all references together
// expand to no more than the document's own size.

bool startsAt(const QByteArray& b, qsizetype at, const char* text) {
  return QByteArrayView(b).sliced(at).startsWith(QByteArrayView(text));
}

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isNameByte(char c) {
  return !isXmlSpace(c) && c != '=' && c != '>' && c != '/' && c != '"' && c != '\'' && c != ';';
}

// The end of the quoted literal that starts at b[at] (its closing quote's next byte), or b.size().
qsizetype pastLiteral(const QByteArray& b, qsizetype at) {
  const qsizetype close = b.indexOf(b[at], at + 1);
  return close < 0 ? b.size() : close + 1;
}

// Whether a literal holds a reference other than a character's ("&#38;").
bool refersToEntity(QByteArrayView literal) {
  for (qsizetype at = literal.indexOf('&'); at >= 0; at = literal.indexOf('&', at + 1)) {
    if (at + 1 >= literal.size() || literal[at + 1] != '#') return true;
  }
  return false;
}

struct SvgCost {
  QHash<QByteArray, qsizetype> entities;  // name: its text's length
  qsizetype expanded = 0;                 // all references so far
  QString why;
};

// The internal DTD from its "[" at b[at]: its entities noted, what would cost refused. Gives the position after its
// "]" (or b.size()).
qsizetype readDtd(const QByteArray& b, qsizetype at, SvgCost& cost) {
  int declaredAttributes = 0;
  ++at;
  while (at < b.size() && cost.why.isEmpty()) {
    if (b[at] == ']') return at + 1;
    if (startsAt(b, at, "<!--")) {
      const qsizetype end = b.indexOf("-->", at + 4);
      at = end < 0 ? b.size() : end + 3;
    } else if (startsAt(b, at, "<?")) {
      const qsizetype end = b.indexOf("?>", at + 2);
      at = end < 0 ? b.size() : end + 2;
    } else if (startsAt(b, at, "<!")) {
      // A declaration, its literals read whole: an ENTITY's name and text, an ATTLIST's attributes.
      const bool entity = startsAt(b, at, "<!ENTITY");
      const bool attributes = startsAt(b, at, "<!ATTLIST");
      int words = 0;  // the keyword is the first
      QByteArray second;
      bool inWord = false;
      for (at += 2; at < b.size() && b[at] != '>';) {
        if (b[at] == '"' || b[at] == '\'') {
          const qsizetype end = pastLiteral(b, at);
          const QByteArrayView literal = QByteArrayView(b).sliced(at + 1, std::max<qsizetype>(0, end - at - 2));
          if ((entity || attributes) && refersToEntity(literal)) {
            cost.why = QStringLiteral("an SVG picture whose DTD refers to an entity in a declaration");
          } else if (entity && literal.contains('<')) {
            cost.why = QStringLiteral("an SVG picture whose DTD declares an entity that holds markup");
          }
          if (entity && words == 2) cost.entities.insert(second, literal.size());
          ++words;
          inWord = false;
          at = end;
        } else if (isXmlSpace(b[at])) {
          inWord = false;
          ++at;
        } else {
          if (!inWord) ++words;
          inWord = true;
          if (words == 2) second += b[at];
          ++at;
        }
      }
      ++at;
      if (entity && second == "%") cost.why = QStringLiteral("an SVG picture whose DTD declares a parameter entity");
      // "<!ATTLIST" name, then three or more words for each attribute.
      if (attributes) declaredAttributes += (words - 2) / 3;
      if (declaredAttributes > kMaxDeclaredAttributes) {
        cost.why =
            QStringLiteral("an SVG picture whose DTD declares more than %1 attributes").arg(kMaxDeclaredAttributes);
      }
    } else {
      ++at;
    }
  }
  return b.size();
}

// Adds the texts that the references in b[from, to) stand for, until they outgrow the document.
void countReferences(const QByteArray& b, qsizetype from, qsizetype to, SvgCost& cost) {
  if (cost.entities.isEmpty()) return;
  for (qsizetype at = b.indexOf('&', from); at >= 0 && at < to && cost.expanded <= b.size();
       at = b.indexOf('&', at + 1)) {
    qsizetype end = at + 1;
    while (end < to && isNameByte(b[end])) ++end;
    if (end < to && b[end] == ';') {
      cost.expanded += cost.entities.value(QByteArray::fromRawData(b.constData() + at + 1, end - at - 1), 0);
    }
  }
}

// "" when reading b as XML costs no more than its size, else why not (see the limits above).
QString svgCostRefusal(const QByteArray& b) {
  SvgCost cost;
  std::vector<int> declared;  // namespace declarations of each open element
  qsizetype inForce = 0;
  qsizetype at = 0;
  while (at < b.size() && cost.why.isEmpty()) {
    const qsizetype open = b.indexOf('<', at);
    countReferences(b, at, open < 0 ? b.size() : open, cost);
    if (open < 0) break;
    at = open;
    if (startsAt(b, at, "<!--")) {
      const qsizetype end = b.indexOf("-->", at + 4);
      at = end < 0 ? b.size() : end + 3;
    } else if (startsAt(b, at, "<![CDATA[")) {
      const qsizetype end = b.indexOf("]]>", at + 9);
      at = end < 0 ? b.size() : end + 3;
    } else if (startsAt(b, at, "<?")) {
      const qsizetype end = b.indexOf("?>", at + 2);
      at = end < 0 ? b.size() : end + 2;
    } else if (startsAt(b, at, "<!")) {
      // The document type, its internal DTD included.
      for (at += 2; at < b.size() && b[at] != '>' && cost.why.isEmpty();) {
        if (b[at] == '"' || b[at] == '\'') {
          at = pastLiteral(b, at);
        } else if (b[at] == '[') {
          at = readDtd(b, at, cost);
        } else {
          ++at;
        }
      }
      ++at;
    } else if (startsAt(b, at, "</")) {
      if (!declared.empty()) {
        inForce -= declared.back();
        declared.pop_back();
      }
      const qsizetype end = b.indexOf('>', at);
      at = end < 0 ? b.size() : end + 1;
    } else {
      // A start tag: its attributes (one "=" each outside their values), the namespaces it declares.
      int attributes = 0;
      int namespaces = 0;
      bool empty = false;
      qsizetype name = -1;  // where the last word (an attribute's name before its "=") starts
      bool inWord = false;
      // An element past the limit is refused there, not read to its end.
      for (++at; at < b.size() && b[at] != '>' && attributes <= kMaxAttributes;) {
        const char c = b[at];
        if (c == '"' || c == '\'') {
          const qsizetype end = pastLiteral(b, at);
          countReferences(b, at, end, cost);
          at = end;
          name = -1;
          inWord = false;
          empty = false;
        } else if (c == '=') {
          ++attributes;
          if (name >= 0 && startsAt(b, name, "xmlns")) ++namespaces;
          inWord = false;
          ++at;
        } else if (isXmlSpace(c)) {
          inWord = false;
          ++at;
        } else {
          if (!inWord) name = at;
          inWord = true;
          empty = c == '/';
          ++at;
        }
      }
      ++at;
      if (attributes > kMaxAttributes) {
        cost.why = QStringLiteral("an SVG picture with an element of more than %1 attributes").arg(kMaxAttributes);
      } else if (inForce + namespaces > kMaxNamespaces) {
        cost.why =
            QStringLiteral("an SVG picture with more than %1 namespace declarations in force").arg(kMaxNamespaces);
      } else if (!empty) {
        declared.push_back(namespaces);
        inForce += namespaces;
      }
    }
    if (cost.why.isEmpty() && cost.expanded > b.size()) {
      cost.why = QStringLiteral("an SVG picture whose entities expand beyond its own size");
    }
  }
  return cost.why;
}

QString svgRefusal(const QByteArray& b) {
  // The drawing limits' size first: beyond it the XML reader alone would take a good part of a second.
  if (const QString why = self_contained_picture::sizeRefusal(b); !why.isEmpty()) return why;
  if (const QString why = svgCostRefusal(b); !why.isEmpty()) return why;
  QXmlStreamReader xml(b);
  bool root = false;
  while (!xml.atEnd()) {
    xml.readNext();
    if (!root && xml.isStartElement()) {
      if (xml.name() != QLatin1String("svg")) {
        return QStringLiteral("an XML document of <%1>, not an SVG picture").arg(xml.name().toString());
      }
      root = true;
    }
  }
  if (xml.hasError()) return QStringLiteral("an SVG picture that does not read whole: ") + xml.errorString();
  if (!root) return QStringLiteral("an XML document without a picture");
  return {};
}

QString notAPicture(const QByteArray& b) {
  return QStringLiteral("not a picture (starts %1)").arg(QString::fromLatin1(b.left(4).toHex(' ')));
}

}  // namespace

namespace image_bytes {

QString refusal(const QByteArray& bytes, bool svg) {
  if (bytes.isEmpty()) return QStringLiteral("an empty body");
  if (svg || looksLikeXml(bytes)) return looksLikeXml(bytes) ? svgRefusal(bytes) : notAPicture(bytes);
  const char* format = nullptr;
  Walk walk = Walk::damaged;
  if (bytes.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8))) {
    format = "PNG";
    walk = png(bytes);
  } else if (bytes.startsWith("\xff\xd8\xff")) {
    format = "JPEG";
    walk = jpeg(bytes);
  } else if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a")) {
    format = "GIF";
    walk = gif(bytes);
  } else if (bytes.startsWith("BM")) {
    format = "BMP";
    walk = bmp(bytes);
  } else {
    return notAPicture(bytes);
  }
  switch (walk) {
    case Walk::whole: return {};
    case Walk::cut:
      return QStringLiteral("a %1 picture cut after %2 bytes").arg(QLatin1String(format)).arg(bytes.size());
    case Walk::damaged: return QStringLiteral("a damaged %1 picture").arg(QLatin1String(format));
  }
  return {};
}

}  // namespace image_bytes
