#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QSvgRenderer>
#include <QtEndian>

#include "core/util/image_bytes.h"
#include "support/harness.h"
#include "support/picture_shapes.h"
#include "support/test_files.h"

namespace {

// A picture of noise in format, as Qt writes it.
QByteArray picture(const char* format) {
  return testsupport::noisePicture(QSize(24, 16), QImage::Format_RGB32, format, 72);
}

const QByteArray kGif = testsupport::smallGif();

const QByteArray kSvg =
    R"(<?xml version="1.0"?><svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect width="8" height="8"/></svg>)";

// Whether the tool's own readers show the bytes: SVG for a ".svg" file, the image reader otherwise.
bool toolReads(const QByteArray& bytes, bool svg) {
  if (svg) return QSvgRenderer(bytes).isValid();
  QByteArray copy = bytes;
  QBuffer buffer(&copy);
  return !QImageReader(&buffer).read().isNull();
}

QByteArray gzip(const QByteArray& bytes) {
  const QByteArray zlib = qCompress(bytes).mid(4);
  return QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10) + zlib.mid(2, zlib.size() - 6);
}

// A 2 × 2 BMP of 8-bit run-length coded pixels: two runs, each ending its line, then the end of the picture.
const QByteArray kRunLengthBmp = QByteArray::fromHex(
    "424d48000000000000003e000000"                                                      // file header
    "28000000020000000200000001000800010000000a000000130b0000130b00000200000002000000"  // info header
    "00000000ffffff00"                                                                  // two colours
    "0200000002010000"                                                                  // the two lines
    "0001");

// bmp stored top-down: its height negative.
QByteArray topDown(QByteArray bmp) {
  const qint32 height = qFromLittleEndian<qint32>(bmp.constData() + 22);
  qToLittleEndian<qint32>(-height, bmp.data() + 22);
  return bmp;
}

QByteArray flipped(QByteArray bytes, qsizetype at) {
  bytes[at] = char(bytes[at] ^ 0x5a);
  return bytes;
}

// An SVG picture whose rectangle carries `count` attributes, its width and height among them.
QByteArray svgOfAttributes(int count) {
  QByteArray attributes;
  for (int i = 2; i < count; ++i) attributes += " data-a" + QByteArray::number(i) + "=\"" + QByteArray::number(i) + '"';
  return R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect width="8" height="8")" + attributes +
         "/></svg>";
}

// An SVG picture of groups one inside the other, each declaring a namespace: `count` declarations in force at its
// deepest, the root's among them.
QByteArray svgOfNestedNamespaces(int count) {
  QByteArray svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8">)";
  const int depth = count - 1;
  for (int i = 0; i < depth; ++i) svg += "<g xmlns:p" + QByteArray::number(i) + "=\"urn:p\">";
  svg += R"(<rect width="8" height="8"/>)";
  for (int i = 0; i < depth; ++i) svg += "</g>";
  return svg + "</svg>";
}

// An SVG picture with the internal DTD `dtd` whose text holds `text`.
QByteArray svgWithDtd(const QByteArray& dtd, const QByteArray& text = "x") {
  return "<?xml version=\"1.0\"?><!DOCTYPE svg [" + dtd +
         R"(]><svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><text>)" + text +
         R"(</text><rect width="8" height="8"/></svg>)";
}

}  // namespace

// Which downloaded bytes the image cache keeps: one whole picture of a format the tool shows, never a cut,
// compressed or damaged one, nor bytes that are no picture.
class TestImageBytes : public QObject {
  Q_OBJECT
 private slots:
  void pictures_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("svg");     // kept as a ".svg" file
    QTest::addColumn<QString>("why");  // "" when kept; else the start of the reason
    const QByteArray png = picture("PNG");
    const QByteArray jpeg = picture("JPEG");
    const QByteArray bmp = picture("BMP");
    QTest::newRow("PNG") << png << false << "";
    QTest::newRow("JPEG") << jpeg << false << "";
    QTest::newRow("GIF") << kGif << false << "";
    QTest::newRow("BMP") << bmp << false << "";
    QTest::newRow("SVG") << kSvg << true << "";
    QTest::newRow("SVG in a .png file") << kSvg << false << "";
    for (const auto& [name, bytes] :
         {std::pair{"PNG", png}, std::pair{"JPEG", jpeg}, std::pair{"GIF", kGif}, std::pair{"BMP", bmp}}) {
      const QString cut = QStringLiteral("a %1 picture cut after ").arg(QLatin1String(name));
      QTest::addRow("%s, its first 20 bytes", name) << bytes.left(20) << false << cut;
      QTest::addRow("%s, its first half", name) << bytes.left(bytes.size() / 2) << false << cut;
      QTest::addRow("%s, one byte short", name) << bytes.chopped(1) << false << cut;
      QTest::addRow("%s, gzip", name) << gzip(bytes) << false << "not a picture (starts 1f 8b 08 00)";
    }
    QTest::newRow("PNG, a pixel byte changed") << flipped(png, png.size() - 20) << false << "a damaged PNG picture";
    QTest::newRow("PNG, its header changed") << flipped(png, 20) << false << "a damaged PNG picture";
    QTest::newRow("JPEG without its end") << jpeg.chopped(2) << false << "a JPEG picture cut after ";
    // Cut where a chunk ends: every chunk before is whole.
    QTest::newRow("PNG without its end chunk") << png.chopped(12) << false << "a PNG picture cut after ";
    QTest::newRow("PNG cut after the first of two data chunks")
        << testsupport::pngCutAfterFirstDataChunk(png) << false << "a PNG picture cut after ";
    // The image reader fills the missing rows in: only the pixel array's own size shows the cut.
    QTest::newRow("BMP, its first half declaring no size")
        << testsupport::bmpDeclaring(bmp.left(bmp.size() / 2), 0) << false << "a BMP picture cut after ";
    QTest::newRow("BMP, its first half declaring its cut size")
        << testsupport::bmpDeclaring(bmp.left(bmp.size() / 2), quint32(bmp.size() / 2)) << false
        << "a BMP picture cut after ";
    QTest::newRow("BMP stored top-down") << topDown(bmp) << false << "";
    QTest::newRow("BMP of runs") << kRunLengthBmp << false << "";
    QTest::newRow("BMP of runs without its end, declaring no size")
        << testsupport::bmpDeclaring(kRunLengthBmp.chopped(2), 0) << false << "a BMP picture cut after ";
    QTest::newRow("SVG, its first half") << kSvg.left(kSvg.size() / 2) << true << "an SVG picture that does not";
    QTest::newRow("SVG, one byte short") << kSvg.chopped(1) << true << "an SVG picture that does not";
    QTest::newRow("SVG, gzip") << gzip(kSvg) << true << "not a picture (starts 1f 8b 08 00)";
    QTest::newRow("SVG, as a .svg file holding a PNG") << png << true << "not a picture (starts 89 50 4e 47)";
    QTest::newRow("HTML") << QByteArray("<html><body>gone</body></html>") << true << "an XML document of <html>";
    QTest::newRow("text") << QByteArray("PNGDATA") << false << "not a picture (starts 50 4e 47 44)";
    QTest::newRow("empty") << QByteArray() << false << "an empty body";
    // SVG documents whose reading would cost more than their size (each attribute compared with every other, each
    // prefix looked up through every declaration in force, an entity's text read at each reference) are refused
    // unread; their neighbours within the limits are kept.
    QTest::newRow("SVG, an element of 256 attributes") << svgOfAttributes(256) << true << "";
    QTest::newRow("SVG, an element of 257 attributes")
        << svgOfAttributes(257) << true << "an SVG picture with an element of more than 256 attributes";
    QTest::newRow("SVG, 257 attributes in a comment")
        << svgOfAttributes(257).replace("<rect", "<!--<rect").replace("/></svg>", "/>--><rect/></svg>") << true << "";
    QTest::newRow("SVG, 256 namespaces in force") << svgOfNestedNamespaces(256) << true << "";
    QTest::newRow("SVG, 257 namespaces in force")
        << svgOfNestedNamespaces(257) << true << "an SVG picture with more than 256 namespace declarations in force";
    QTest::newRow("SVG, a value holding > and the other quote")
        << QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect id="a>'b" )"
                      R"(width="8" height="8"/></svg>)")
        << true << "";
    const QByteArray illustrator = R"(<!ENTITY ns_svg "http://www.w3.org/2000/svg"><!ENTITY ns_x "urn:x">)";
    QTest::newRow("SVG, entities of namespaces") << svgWithDtd(illustrator, "&ns_x;&ns_x;") << true << "";
    QTest::newRow("SVG, entities expanding beyond its size")
        << svgWithDtd("<!ENTITY e \"" + QByteArray(4000, 'x') + "\">", QByteArray("&e;").repeated(2000)) << true
        << "an SVG picture whose entities expand beyond its own size";
    QTest::newRow("SVG, an entity holding markup") << svgWithDtd(R"(<!ENTITY e "<g a='1'/>">)", "&e;") << true
                                                   << "an SVG picture whose DTD declares an entity that holds markup";
    QTest::newRow("SVG, an entity naming another")
        << svgWithDtd(R"(<!ENTITY a "x"><!ENTITY e "&a;&a;">)", "&e;") << true
        << "an SVG picture whose DTD refers to an entity in a declaration";
    QTest::newRow("SVG, a parameter entity")
        << svgWithDtd(R"(<!ENTITY % p "x">)") << true << "an SVG picture whose DTD declares a parameter entity";
    QByteArray declared;
    for (int i = 0; i < 65; ++i) declared += "<!ATTLIST rect d" + QByteArray::number(i) + " CDATA #IMPLIED>";
    QTest::newRow("SVG, 65 attributes declared")
        << svgWithDtd(declared) << true << "an SVG picture whose DTD declares more than 64 attributes";
    QTest::newRow("SVG, 64 attributes declared")
        << svgWithDtd(declared.left(declared.lastIndexOf("<!ATTLIST"))) << true << "";
  }
  void pictures() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, svg);
    QFETCH(QString, why);
    const QString refusal = image_bytes::refusal(bytes, svg);
    QVERIFY2(why.isEmpty() ? refusal.isEmpty() : refusal.startsWith(why),
             qPrintable(refusal.isEmpty() ? QStringLiteral("kept") : refusal));
    // Whatever is kept, the tool shows.
    if (refusal.isEmpty()) QVERIFY(toolReads(bytes, svg));
  }
};

KORVANE_TEST_MAIN(TestImageBytes)
#include "test_image_bytes.moc"
