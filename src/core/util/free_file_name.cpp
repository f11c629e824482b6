/*
 * Finds a free name by comparing case-folded folder entries, then writes under it. The folder can
 * change between the two steps, so write relies on atomic_file::writeNew to refuse a taken name
 * and then picks again from a fresh listing.
 */
#include "core/util/free_file_name.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <limits>

#include "core/util/atomic_file.h"

namespace free_file_name {
namespace {

// How often write picks again when the name it picked was taken before its file arrived.
constexpr int kWriteTries = 16;

QString folded(const QString& name) { return name.toCaseFolded(); }

}  // namespace

QString pick(const QString& folder, const QString& fileName, Numbering numbering) {
  const QStringList entries =
      QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  QSet<QString> taken;
  taken.reserve(entries.size());
  for (const QString& entry : entries) taken.insert(folded(entry));
  if (!taken.contains(folded(fileName))) return fileName;

  // "a.tar.gz" splits into "a.tar" and ".gz"; without a dot the number goes at the end.
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  QString stem = dot < 0 ? fileName : fileName.left(dot);
  const QString suffix = dot < 0 ? QString() : fileName.mid(dot);
  qint64 next = 1;
  if (numbering == Numbering::aboveLargest) {
    static const QRegularExpression numbered(QStringLiteral("\\(\\d+\\)$"));
    // With "a(3).txt" and "a(7).txt" taken, asking for "a(3).txt" gives "a(8).txt" rather than
    // "a(3)(1).txt".
    stem.remove(numbered);
    const QRegularExpression form(QLatin1Char('^') + QRegularExpression::escape(stem) + QStringLiteral("\\((\\d+)\\)") +
                                      QRegularExpression::escape(suffix) + QLatin1Char('$'),
                                  QRegularExpression::CaseInsensitiveOption);
    qint64 largest = 0;
    bool fits = true;
    for (const QString& entry : entries) {
      const QRegularExpressionMatch match = form.match(entry);
      if (!match.hasMatch()) continue;
      bool read = false;
      const qint64 number = match.capturedView(1).toLongLong(&read);
      // The largest 64-bit value is turned away too, since adding one to it would overflow; the
      // search then starts from 1.
      if (!read || number == std::numeric_limits<qint64>::max()) {
        fits = false;
        break;
      }
      largest = std::max(largest, number);
    }
    if (fits) next = largest + 1;
  }
  // At most one number a taken name: the search ends.
  const auto name = [&stem, &suffix](qint64 number) {
    return stem + QLatin1Char('(') + QString::number(number) + QLatin1Char(')') + suffix;
  };
  while (taken.contains(folded(name(next)))) ++next;
  return name(next);
}

QString write(const QString& folder, const QString& fileName, Numbering numbering, const Content& content,
              QString* error) {
  QString why;
  for (int attempt = 0; attempt < kWriteTries; ++attempt) {
    const QString name = pick(folder, fileName, numbering);
    // Asked again on each try, because the bytes may depend on the name; nullopt ends the loop
    // with the reason left in why.
    const std::optional<QByteArray> bytes = content(name, &why);
    if (!bytes) break;
    bool taken = false;
    if (atomic_file::writeNew(QDir(folder).filePath(name), *bytes, &why, &taken)) return name;
    // Only a name taken meanwhile is worth another try; after the last one, the caller gets the
    // reason of that final failure.
    if (!taken) break;
  }
  if (error) *error = why;
  return {};
}

}  // namespace free_file_name
