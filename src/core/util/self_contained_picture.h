#pragma once
#include <QByteArray>
#include <QString>

// Whether a picture can be drawn from its own bytes alone. The SVG reader opens what a document refers to while it
// parses (an <image> naming a file, a style sheet, an entity): a FIFO or a terminal there hangs the window, the
// zero device fills the memory, and any local file is read and drawn. The image readers also take a body for SVG
// by its content, whatever the file's name, so every picture that is no PNG, JPEG, GIF or BMP by its first bytes is
// judged as an SVG text here. The check reads the bytes once, front to back.
//
// The SVG reader also builds every element into a tree, matches every element against every selector of the
// document's style and applies each declaration that matches, all on the window's thread, and the view lays out
// every text again at each paint. Ten megabytes of empty groups kept the reader 3.3 s, a thousand selectors over
// ten thousand elements 1.4 s to 11 s, ten thousand texts took 2.9 s a paint. So an SVG is also refused beyond
// these limits, which a device's picture (an icon of a few dozen elements, a few hundred bytes) never comes near;
// within them the reader takes some tens of milliseconds.
namespace self_contained_picture {

inline constexpr qsizetype kMaxSvgBytes = 512 * 1024;
inline constexpr qint64 kMaxElements = 4000;
// Attributes of one element: the XML reader compares each with every other one.
inline constexpr int kMaxAttributes = 256;
// Open elements inside one another (the reader itself gives up somewhere beyond 1,000).
inline constexpr qsizetype kMaxDepth = 64;
// Elements times the selectors and declarations of the style sheets (counted by their ending marks).
inline constexpr qint64 kMaxStyleWork = 50000;
// text, tspan, textPath, textArea and tref elements, and the bytes between their tags.
inline constexpr qint64 kMaxTextElements = 64;
inline constexpr qint64 kMaxTextBytes = 1024;

// "" when bytes are no larger than an SVG may be, else why not; the structure's check of an SVG asks this first too.
QString sizeRefusal(const QByteArray& bytes);

// "png", "jpeg", "gif" or "bmp" by the picture's first bytes; "" for anything else.
QByteArray rasterFormat(const QByteArray& bytes);

// "" when bytes are a PNG, JPEG, GIF or BMP by their first bytes, or an SVG text (UTF-8 or ASCII) that refers to
// nothing outside itself: only "#fragment" references and embedded "data:" pictures in PNG, JPEG, GIF or BMP, no
// style sheet, no external entity or DOCTYPE other than the W3C's own, no CSS @import or url() leading outside,
// and within the limits above. Else why not: "an SVG picture that refers to /dev/stdin".
QString refusal(const QByteArray& bytes);

}  // namespace self_contained_picture
