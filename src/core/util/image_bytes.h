#pragma once
#include <QByteArray>
#include <QString>

// Whether downloaded bytes are one whole picture that the tool's image views can show. The core reads no pictures
// itself, so this walks each format's own structure to its end marker: a cut, compressed or foreign body fails
// however the server framed it.
namespace image_bytes {

// "" when bytes hold one whole SVG document (svg: the file is read as SVG), or otherwise one whole PNG, JPEG, GIF
// or BMP picture or an SVG document; else why not: "a PNG picture cut after 20 bytes", "not a picture (starts
// 1f 8b 08 00)".
QString refusal(const QByteArray& bytes, bool svg);

}  // namespace image_bytes
