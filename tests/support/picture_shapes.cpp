/*
 * Makes test pictures by editing the bytes of whole ones. The PNG edits split the file into
 * chunks, change or drop some, and join the rest through pngChunk, which works out each length and
 * checksum anew. The BMP and JPEG edits go straight to byte offsets.
 */
#include "support/picture_shapes.h"

#include <zlib.h>
#include <QBuffer>
#include <QImage>
#include <QList>
#include <QtEndian>

namespace {

struct Chunk {
  QByteArray type;
  QByteArray data;
};

QList<Chunk> chunksOf(const QByteArray& png) {
  QList<Chunk> chunks;
  // Starts after the 8-byte signature. A chunk is 12 bytes (length, type, checksum) plus its data,
  // so a 13-byte header chunk moves at from 8 to 33. The old checksum is not kept.
  for (qsizetype at = 8; at + 12 <= png.size();) {
    const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
    chunks.append({png.mid(at + 4, 4), png.mid(at + 8, length)});
    at += 12 + qsizetype(length);
  }
  return chunks;
}

QByteArray pngOf(const QList<Chunk>& chunks) {
  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  for (const Chunk& chunk : chunks) png += testsupport::pngChunk(chunk.type, chunk.data);
  return png;
}

// Bytes of a fixed seed (the same every run) that hold no 0xff, so no JPEG marker.
QByteArray garbage(qsizetype size, quint32 seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (char& byte : bytes) {
    seed = seed * 1103515245u + 12345u;
    // The remainder lies between 0 and 254, so 0xff cannot come up.
    byte = char((seed >> 16) % 255);
  }
  return bytes;
}

}  // namespace

namespace testsupport {

QByteArray smallGif() {
  return QByteArray::fromHex(
      "47494638396101000100800000000000ffffff"  // GIF89a, 1 × 1, a table of two colours
      "21f9040100000000"                        // a graphic control extension
      "2c000000000100010000"                    // the image
      "0202440100"                              // its LZW data
      "3b");
}

QByteArray smallPng() {
  QImage image(4, 4, QImage::Format_ARGB32);
  image.fill(Qt::blue);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

QByteArray pngChunk(const QByteArray& type, const QByteArray& data) {
  QByteArray chunk(4, '\0');
  qToBigEndian<quint32>(quint32(data.size()), chunk.data());
  chunk += type + data;
  const QByteArray typed = type + data;
  QByteArray sum(4, '\0');
  // The checksum covers type and data but not the length field.
  qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))),
                        sum.data());
  return chunk + sum;
}

QByteArray pngWithGarbageData(const QByteArray& png) {
  QList<Chunk> chunks = chunksOf(png);
  for (Chunk& chunk : chunks) {
    if (chunk.type == "IDAT") chunk.data = garbage(chunk.data.size(), 75);
  }
  return pngOf(chunks);
}

QByteArray pngCutAfterFirstDataChunk(const QByteArray& png) {
  QList<Chunk> kept;
  for (const Chunk& chunk : chunksOf(png)) {
    if (chunk.type != "IDAT") {
      kept.append(chunk);
      continue;
    }
    // Half the data stays (50 bytes of 101), and the break drops all that follows, the end chunk
    // included.
    kept.append({chunk.type, chunk.data.left(chunk.data.size() / 2)});
    break;
  }
  return pngOf(kept);
}

QByteArray pngDeclaring(const QByteArray& png, quint32 width, quint32 height) {
  QList<Chunk> chunks = chunksOf(png);
  // The header chunk comes first in a PNG; its data opens with the width, then the height, four
  // bytes each.
  qToBigEndian<quint32>(width, chunks[0].data.data());
  qToBigEndian<quint32>(height, chunks[0].data.data() + 4);
  return pngOf(chunks);
}

QByteArray bmpDeclaring(QByteArray bmp, quint32 declaredSize) {
  // The size field follows the two letters "BM", so bmp must hold at least 6 bytes.
  qToLittleEndian<quint32>(declaredSize, bmp.data() + 2);
  return bmp;
}

QByteArray jpegWithGarbageScan(const QByteArray& jpeg) {
  const qsizetype scan = jpeg.indexOf("\xff\xda");
  // The segment's length counts its own two bytes but not the marker: a scan at 600 with length 12
  // has its data from 614. The jpeg must hold a scan marker.
  const qsizetype data = scan + 2 + qFromBigEndian<quint16>(jpeg.constData() + scan + 2);
  return jpeg.left(data) + garbage(jpeg.size() - 2 - data, 31) + jpeg.right(2);
}

}  // namespace testsupport
