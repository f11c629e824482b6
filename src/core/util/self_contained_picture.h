#pragma once
#include <QByteArray>
#include <QString>

// Whether a picture can be drawn from its own bytes alone. The SVG reader opens what a document refers to while it
// parses (an <image> naming a file, a style sheet, an entity): a FIFO or a terminal there hangs the window, the
// zero device fills the memory, and any local file is read and drawn. The image readers also take a body for SVG
// by its content, whatever the file's name, so every picture that is no PNG, JPEG, GIF or BMP by its first bytes is
// judged as an SVG text here. The check reads the bytes once, front to back.
namespace self_contained_picture {

// "png", "jpeg", "gif" or "bmp" by the picture's first bytes; "" for anything else.
QByteArray rasterFormat(const QByteArray& bytes);

// "" when bytes are a PNG, JPEG, GIF or BMP by their first bytes, or an SVG text (UTF-8 or ASCII) that refers to
// nothing outside itself: only "#fragment" references and embedded "data:" pictures in PNG, JPEG, GIF or BMP, no
// style sheet, no external entity or DOCTYPE other than the W3C's own, no CSS @import or url() leading outside.
// Else why not: "an SVG picture that refers to /dev/stdin".
QString refusal(const QByteArray& bytes);

}  // namespace self_contained_picture
