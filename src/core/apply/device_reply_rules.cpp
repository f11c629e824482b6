/*
 * Reads single reply lines: the parsers cut out the wanted part, the two predicates turn an empty
 * result into false, and lastLineWith takes such a predicate to pick a line.
 */
#include "core/apply/device_reply_rules.h"

#include <QRegularExpression>

#include "core/link/device_identity_rules.h"

namespace device_reply_rules {

bool hasModelPart(const QString& line) { return !_parseVersionResponse(line).isEmpty(); }

bool hasImei(const QString& line) { return !_parseImeiResponse(line).isEmpty(); }

std::optional<QString> lastLineWith(const QStringList& lines, const QString& marker,
                                    bool (*accept)(const QString& line)) {
  // Walks backwards, so a newer acceptable line wins over older ones.
  for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
    if (it->contains(marker) && accept(*it)) return *it;
  }
  return std::nullopt;
}

QString _parseVersionResponse(const QString& text) {
  const qsizetype at = text.indexOf(QStringLiteral("VERSION"));
  if (at < 0) return {};
  static const QRegularExpression kNotWord(QStringLiteral("[^A-Za-z0-9_\\s]"));
  // 7 is the length of "VERSION". "VERSION AB-1.2;" gives "AB-1.2;" once trimmed and "AB12" once
  // filtered.
  return text.mid(at + 7).trimmed().remove(kNotWord);
}

QString _parseImeiResponse(const QString& text) {
  return device_identity_rules::imeiAfterKey(text).value_or(QString());
}

bool modelMatches(const QString& modelCode, const QStringList& aliases, const QString& actual) {
  return device_identity_rules::namesModel(actual, modelCode, aliases);
}

}  // namespace device_reply_rules
