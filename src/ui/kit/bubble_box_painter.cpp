/*
 * Shadows are made in an offscreen image: the outline is filled there in the shadow's colour,
 * blurred by three box blurs along rows and then columns, and drawn back at its place. The public
 * paint() does this once for each shadow, between two fills of the bubble. Colours stay
 * premultiplied throughout, so transparent surroundings do not darken the blurred edge.
 */
#include "ui/kit/bubble_box_painter.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <QTransform>
#include <array>
#include <cmath>
#include <vector>

namespace {

// Three box blurs approximate a normal blur closely enough for a shadow.
std::array<int, 3> boxRadiiForSigma(double sigma) {
  // Picks two neighbouring odd widths and how many passes use the smaller one. For sigma 2 the
  // ideal width is √17 ≈ 4.12, so the widths are 3 and 5; mIdeal is 1.5, which rounds to 2, and
  // the radii are 1, 1 and 2.
  const int n = 3;
  const double ideal = std::sqrt(12 * sigma * sigma / n + 1);
  int lower = static_cast<int>(std::floor(ideal));
  // A width must be odd to have a centre pixel and a whole radius.
  if (lower % 2 == 0) --lower;
  const int upper = lower + 2;
  const double mIdeal = (12 * sigma * sigma - n * lower * lower - 4 * n * lower - 3 * n) / (-4.0 * lower - 4);
  const int m = static_cast<int>(std::lround(mIdeal));
  std::array<int, 3> radii{};
  for (int i = 0; i < n; ++i) radii[i] = ((i < m ? lower : upper) - 1) / 2;
  return radii;
}

// One pass along rows (stride 1) or columns (stride width) with transparent outside.
void boxPass(const std::vector<float>& src, std::vector<float>& dst, int lines, int length, int lineStep, int step,
             int radius) {
  // The divisor stays the full window width at the edges too, so pixels outside count as zero and
  // the blur fades out there.
  const float scale = 1.0f / static_cast<float>(2 * radius + 1);
  for (int line = 0; line < lines; ++line) {
    const int base = line * lineStep;
    float sum = 0;
    for (int i = 0; i <= radius && i < length; ++i) sum += src[base + i * step];
    for (int i = 0; i < length; ++i) {
      dst[base + i * step] = sum * scale;
      // A running sum takes in one value and drops one at each step, so the cost does not grow
      // with the radius. With radius 1 the row 0 3 0 becomes 1 1 1.
      const int add = i + radius + 1;
      const int drop = i - radius;
      if (add < length) sum += src[base + add * step];
      if (drop >= 0) sum -= src[base + drop * step];
    }
  }
}

void blurImage(QImage& image, double sigma) {
  const int w = image.width(), h = image.height();
  if (w == 0 || h == 0 || sigma <= 0) return;
  // Alpha, red, green and blue, held as floats so that rounding happens once at the end and not
  // after each pass.
  std::array<std::vector<float>, 4> planes;
  for (auto& p : planes) p.resize(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      planes[0][i] = qAlpha(row[x]);
      planes[1][i] = qRed(row[x]);
      planes[2][i] = qGreen(row[x]);
      planes[3][i] = qBlue(row[x]);
    }
  }
  std::vector<float> scratch(static_cast<size_t>(w) * h);
  for (const int r : boxRadiiForSigma(sigma)) {
    for (auto& p : planes) {
      // boxPass() still reads source values behind its position, so it cannot work in place. Rows
      // go to scratch and columns come back, leaving the result in the plane.
      boxPass(p, scratch, h, w, w, 1, r);
      boxPass(scratch, p, w, h, 1, w, r);
    }
  }
  auto clamp = [](float v) { return static_cast<int>(std::clamp(std::lround(v), 0L, 255L)); };
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      const int a = clamp(planes[0][i]);
      // A premultiplied pixel may not have a colour value above its alpha.
      row[x] = qRgba(std::min(clamp(planes[1][i]), a), std::min(clamp(planes[2][i]), a),
                     std::min(clamp(planes[3][i]), a), a);
    }
  }
}

void paintShadow(QPainter& painter, const QPainterPath& path, const QColor& color, double sigma) {
  if (sigma <= 0) {
    painter.fillPath(path, color);
    return;
  }
  // A blur has all but faded out at three sigma; less room would cut the shadow off at the image's
  // edge.
  const double pad = std::ceil(sigma * 3);
  const QRectF area = path.boundingRect().adjusted(-pad, -pad, pad, pad);
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  QImage image((area.size() * ratio).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  {
    // This painter must end before blurImage() works on the pixels, hence the inner scope.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(-area.topLeft());
    p.fillPath(path, color);
  }
  // The image is in device pixels, so sigma is scaled too: 3 at a pixel ratio of 2 becomes 6.
  blurImage(image, sigma * ratio);
  painter.drawImage(area.topLeft(), image);
}

}  // namespace

void BubbleBoxPainter::paint(QPainter& painter, QPointF offset, QSizeF size) const {
  if (size.isEmpty()) return;
  const BubbleDecoration& d = m_decoration;
  const QPainterPath outline = d.outline(QRectF(offset, size));

  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(outline, d.color);
  if (d.style == PaintingStyle::stroke) {
    // A cosmetic pen of width 0 stays one device pixel wide under any scaling.
    QPen hairline(d.borderColor, 0);
    hairline.setCosmetic(true);
    painter.strokePath(outline, hairline);
  }
  if (!d.shadows.isEmpty()) {
    for (const BoxShadow& shadow : d.shadows) {
      QPainterPath copy = outline.translated(shadow.offset);
      if (shadow.spread != 0) {
        const QRectF bounds = copy.boundingRect();
        const QPointF centre = bounds.center();
        // Scaling about the centre shares the spread between both sides: a 100 wide outline with
        // spread 10 becomes 110 wide, 5 more at each end.
        QTransform grow;
        grow.translate(centre.x(), centre.y());
        grow.scale((bounds.width() + shadow.spread) / bounds.width(),
                   (bounds.height() + shadow.spread) / bounds.height());
        grow.translate(-centre.x(), -centre.y());
        copy = grow.map(copy);
      }
      paintShadow(painter, copy, shadow.color, shadow.blurSigma());
    }
    // The shadows were drawn over the bubble, so this hides the part of them inside the outline.
    painter.fillPath(outline, d.color);
  }
  painter.restore();
}
