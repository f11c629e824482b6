/*
 * Compares two images pixel by pixel, and words the resulting pair of difference and position for
 * a test's failure message.
 */
#include "support/image_difference.h"

#include <algorithm>
#include <cstdlib>

namespace testsupport {

std::pair<int, QPoint> largestDifference(const QImage& a, const QImage& b) {
  std::pair<int, QPoint> worst{0, QPoint()};
  // Only a's size bounds the loops, so b must be at least as large.
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
      // Strictly greater: the first pixel in row order wins a tie, and equal images give 0.
      if (d > worst.first) worst = {d, QPoint(x, y)};
    }
  }
  return worst;
}

QString describeDifference(const std::pair<int, QPoint>& difference, const QImage& image) {
  return QStringLiteral("a channel differs by %1 at (%2, %3) of the %4 x %5 pixels")
      .arg(difference.first)
      .arg(difference.second.x())
      .arg(difference.second.y())
      .arg(image.width())
      .arg(image.height());
}

}  // namespace testsupport
