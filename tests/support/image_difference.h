#pragma once
// How far apart two pictures of one size are: what a control drawn from an image it keeps shows against the same
// control painted directly.
#include <QImage>
#include <QPoint>
#include <QString>
#include <utility>

namespace testsupport {

// The largest difference of one channel between two images of one size, and where.
std::pair<int, QPoint> largestDifference(const QImage& a, const QImage& b);

// "a channel differs by N at (x, y) of the W x H pixels", for a failure's message.
QString describeDifference(const std::pair<int, QPoint>& difference, const QImage& image);

}  // namespace testsupport
