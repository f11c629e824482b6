/*
 * Runs the size check and the tool's own parser over the text, and hands it to the atomic write
 * only when both accept it.
 */
#include "core/util/readable_json_file.h"

#include "core/util/atomic_file.h"
#include "core/util/json.h"

namespace readable_json_file {

bool write(const QString& path, const QByteArray& text, QString* error) {
  QString why;
  if (text.size() > json::kMaxBytes) {
    why = QStringLiteral("%1 bytes, more than the %2 bytes the tool reads").arg(text.size()).arg(json::kMaxBytes);
  } else if (json::parse(text, &why).is_discarded() && why.isEmpty()) {
    // The parser may reject a text without giving a reason; why must not stay empty, since an
    // empty why means accepted.
    why = QStringLiteral("a text the tool does not read");
  }
  if (!why.isEmpty()) {
    if (error) *error = QStringLiteral("the file would not read back: ") + why;
    return false;
  }
  return atomic_file::write(path, text, error);
}

}  // namespace readable_json_file
