/*
 * Writes the four flags as one line of text, such as OverflowEdge{top: true, bottom: false, right:
 * false, left: false}.
 */
#include "ui/kit/overflow_edge.h"

namespace {
QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
}  // namespace

QString OverflowEdge::toString() const {
  return QStringLiteral("OverflowEdge{top: ") + flag(top) + QStringLiteral(", bottom: ") + flag(bottom) +
         QStringLiteral(", right: ") + flag(right) + QStringLiteral(", left: ") + flag(left) + QLatin1Char('}');
}
