#pragma once
// Pictures whose structure is whole but whose content is not, and cut ones, as a server or an older version of the
// tool leaves them: each made from a whole picture that Qt wrote.
#include <QByteArray>

namespace testsupport {

// A 4 × 4 PNG as Qt writes it.
QByteArray smallPng();
// A 1 × 1 GIF (Qt writes none): header, colour table, a control extension, one image, the trailer.
QByteArray smallGif();
// A PNG chunk: its length, type, data and the right checksum.
QByteArray pngChunk(const QByteArray& type, const QByteArray& data);
// png with the data of its image chunks replaced by garbage of the same length, each checksum right.
QByteArray pngWithGarbageData(const QByteArray& png);
// png with its image data split into two chunks, and every chunk after the first of them left out: cut at a
// chunk boundary before its end chunk.
QByteArray pngCutAfterFirstDataChunk(const QByteArray& png);
// png whose header declares width × height pixels (checksum right), its image data unchanged.
QByteArray pngDeclaring(const QByteArray& png, quint32 width, quint32 height);
// bmp, its file header declaring declaredSize bytes (0: no size).
QByteArray bmpDeclaring(QByteArray bmp, quint32 declaredSize);
// jpeg with its scan data replaced by garbage (no marker inside), its end marker kept.
QByteArray jpegWithGarbageScan(const QByteArray& jpeg);

}  // namespace testsupport
