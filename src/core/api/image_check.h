#pragma once
#include <QByteArray>
#include <QString>

// Whether downloaded bytes decode into a picture through the image readers the tool shows pictures with. The core
// links no image readers: the window's screen hands its own out (CoreUi::imageCheck).
class ImageCheck {
 public:
  virtual ~ImageCheck() = default;

  // No side of a cached picture is longer (a device image is a few hundred pixels), and no decoding takes more
  // memory: a small file that declares a huge picture is refused before its pixels are decoded.
  static constexpr int kMaxSidePixels = 4096;
  static constexpr int kMaxDecodeMegabytes = 64;

  // "" when bytes decode whole, without a complaint of the reader, into a picture within the limits (svg: the file
  // is drawn as SVG); else why not: "a picture of 100000 × 100000 pixels, larger than 4096 × 4096".
  virtual QString refusal(const QByteArray& bytes, bool svg) = 0;
};
