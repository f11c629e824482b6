#pragma once
#include <QString>

namespace range_hint {

// Whether text passes a range hint such as "10~100", ">=0,<=-10" or "5". An empty text and a text that is no
// decimal number pass; otherwise the number must satisfy one of the hint's comma-separated parts (">=", "<=",
// ">", "<" followed by a number, a lone number, or "a~b" inclusive). Unreadable parts are skipped, so a hint made
// only of them lets no number pass. The input boxes and the Calculate check share this one rule.
bool validateRange(const QString& text, const QString& rangeHint);

}  // namespace range_hint
