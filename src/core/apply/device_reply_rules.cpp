#include "core/apply/device_reply_rules.h"

#include <QRegularExpression>

namespace device_reply_rules {

namespace {
QString withoutBlanks(QString text) { return text.remove(QLatin1Char(' ')).toLower(); }
}  // namespace

bool hasModelPart(const QString& line) { return !_parseVersionResponse(line).isEmpty(); }

bool hasImei(const QString& line) { return !_parseImeiResponse(line).isEmpty(); }

std::optional<QString> lastLineWith(const QString& gathered, const QString& marker, bool final,
                                    bool (*accept)(const QString& line)) {
  static const QRegularExpression kLineEnd(QStringLiteral("[\r\n]"));
  QStringList lines = gathered.split(kLineEnd);
  // The last piece has no line end yet: it may still grow.
  if (!final) lines.removeLast();
  for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
    if (it->contains(marker) && accept(*it)) return *it;
  }
  return std::nullopt;
}

QString _parseVersionResponse(const QString& text) {
  const qsizetype at = text.indexOf(QStringLiteral("VERSION"));
  if (at < 0) return {};
  static const QRegularExpression kNotWord(QStringLiteral("[^A-Za-z0-9_\\s]"));
  return text.mid(at + 7).trimmed().remove(kNotWord);
}

QString _parseImeiResponse(const QString& text) {
  const qsizetype at = text.indexOf(QStringLiteral("IMEI:"));
  if (at < 0) return {};
  const QString rest = text.mid(at + 5);
  if (rest.isEmpty()) return {};
  static const QRegularExpression kFifteen(QStringLiteral("[0-9]{15}"));
  const QRegularExpressionMatch run = kFifteen.match(rest);
  if (run.hasMatch()) return run.captured();
  static const QRegularExpression kNotDigit(QStringLiteral("[^0-9]"));
  return rest.trimmed().split(kNotDigit, Qt::SkipEmptyParts).join(QString());
}

bool modelMatches(const QString& modelCode, const QStringList& aliases, const QString& actual) {
  const QString expected = withoutBlanks(modelCode);
  const QString reply = withoutBlanks(actual);
  if (reply.isEmpty()) return false;
  if (!expected.isEmpty() && (reply.contains(expected) || expected.contains(reply))) return true;
  for (const QString& alias : aliases) {
    const QString name = withoutBlanks(alias);
    if (name.isEmpty()) continue;
    // Against the reply only: an alias inside the model's own code says nothing about the device.
    if (reply.contains(name) || name.contains(reply)) return true;
  }
  return false;
}

}  // namespace device_reply_rules
