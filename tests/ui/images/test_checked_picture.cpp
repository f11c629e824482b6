/*
 * Feeds each picture to two readers and expects them to agree: the check, which is given the
 * bytes, and the loader, which is given the path of the file those bytes were written to. One data
 * table holds pictures that both must refuse, the other pictures that both must accept. The rows
 * of the first table embed paths made in initTestCase(), which Qt Test runs before the data
 * functions.
 */
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QSvgRenderer>

#include "support/harness.h"
#include "support/picture_shapes.h"
#include "support/test_files.h"
#include "ui/images/checked_picture.h"
#include "ui/images/qt_image_check.h"

// The screen's image check and the loader the cached pictures are drawn with, over pictures that refer to a FIFO
// of the test's folder (which would hold the reader for ever), to a local picture, or to nothing: nothing a
// picture refers to is opened, whatever the file's name.
namespace {

// The second argument is put ahead of the root element, where a style sheet instruction or a
// document type has to stand; the first becomes the root's content.
QByteArray svg(const QByteArray& inside, const QByteArray& before = {}) {
  return before +
         R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="8" height="8">)" +
         inside + "</svg>";
}

}  // namespace

class TestCheckedPicture : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void opensNothingAPictureNames_data();
  void opensNothingAPictureNames();
  void drawsPicturesOfTheirOwn_data();
  void drawsPicturesOfTheirOwn();

 private:
  QString m_fifo;
  QString m_localPng;
};

void TestCheckedPicture::initTestCase() {
  // The path is absolute so that a reference to it means the same file from whatever folder a
  // reader resolves it.
  m_fifo = QDir::current().absoluteFilePath(QStringLiteral("refs/pipe"));
  testsupport::makeFifo(m_fifo);
  // A real picture, so a reader that followed the reference would succeed and draw it; with a
  // missing file it would fail either way.
  m_localPng = QDir::current().absoluteFilePath(QStringLiteral("refs/local.png"));
  testsupport::writeFile(m_localPng, testsupport::smallPng());
}

void TestCheckedPicture::opensNothingAPictureNames_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("name");  // the cached file's name: its extension says what the cache took it for
  const QByteArray fifo = m_fifo.toUtf8();
  const QByteArray image = svg(R"(<image width="8" height="8" xlink:href=")" + fifo + R"("/>)");
  // The same bytes go under both names: for icon.png the check's second argument is false, yet the
  // reference must still be found.
  QTest::newRow("an image of a FIFO") << image << "icon.svg";
  QTest::newRow("an image of a FIFO, the file named .png") << image << "icon.png";
  QTest::newRow("a style sheet of a FIFO")
      << svg("<rect/>", R"(<?xml-stylesheet type="text/css" href=")" + fifo + R"("?>)") << "sheet.svg";
  QTest::newRow("a style sheet of a FIFO, the file named .png")
      << svg("<rect/>", R"(<?xml-stylesheet type="text/css" href=")" + fifo + R"("?>)") << "sheet.png";
  // The text uses the entity, so expanding it would mean reading the FIFO.
  QTest::newRow("an external entity of a FIFO")
      << svg("<text>&e;</text>", R"(<!DOCTYPE svg [<!ENTITY e SYSTEM ")" + fifo + R"(">]>)") << "entity.svg";
  QTest::newRow("an image of a local PNG")
      << svg(R"(<image width="8" height="8" xlink:href=")" + m_localPng.toUtf8() + R"("/>)") << "local.svg";
}

void TestCheckedPicture::opensNothingAPictureNames() {
  QFETCH(QByteArray, bytes);
  QFETCH(QString, name);
  const QString path = QStringLiteral("imageCache/") + name;
  testsupport::writeFile(path, bytes);
  // A reader that opens the FIFO waits for ever: the program then ends with this case named.
  const testsupport::HangGuard guard(60);
  QtImageCheck check;
  const QString checked = check.refusal(bytes, name.endsWith(QLatin1String(".svg")));
  QVERIFY2(!checked.isEmpty(), qPrintable(QStringLiteral("the check passed %1").arg(name)));
  QString error;
  const std::optional<checked_picture::Picture> picture = checked_picture::load(path, &error);
  QVERIFY2(!picture, qPrintable(QStringLiteral("the loader drew %1").arg(name)));
  // The reason counts too: a picture turned down for something else, such as a parse error, would
  // fail here.
  QVERIFY2(error.contains(QLatin1String("refers to")) || error.contains(QLatin1String("style sheet")) ||
               error.contains(QLatin1String("external entity")),
           qPrintable(QStringLiteral("%1: %2").arg(name, error)));
}

void TestCheckedPicture::drawsPicturesOfTheirOwn_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("drawnAsSvg");
  const QByteArray plain = svg(R"(<rect width="8" height="8" fill="#123456"/>)");
  QTest::newRow("an SVG") << plain << "plain.svg" << true;
  // The content decides, not the extension: this one is still expected to come back as an SVG.
  QTest::newRow("an SVG in a file named .png") << plain << "plain.png" << true;
  // The data URL carries the PNG within the SVG itself, so no file is referred to.
  QTest::newRow("an SVG embedding a PNG") << svg(R"(<image width="8" height="8" xlink:href="data:image/png;base64,)" +
                                                 testsupport::smallPng().toBase64() + R"("/>)")
                                          << "embedded.svg" << true;
  QTest::newRow("a PNG") << testsupport::smallPng() << "picture.png" << false;
}

void TestCheckedPicture::drawsPicturesOfTheirOwn() {
  QFETCH(QByteArray, bytes);
  QFETCH(QString, name);
  QFETCH(bool, drawnAsSvg);
  const QString path = QStringLiteral("imageCache/") + name;
  testsupport::writeFile(path, bytes);
  QtImageCheck check;
  const QString checked = check.refusal(bytes, name.endsWith(QLatin1String(".svg")));
  QVERIFY2(checked.isEmpty(), qPrintable(name + QStringLiteral(": ") + checked));
  QString error;
  const std::optional<checked_picture::Picture> picture = checked_picture::load(path, &error);
  // A failed check returns from the test, so the picture is not read below while the optional is
  // empty.
  QVERIFY2(picture, qPrintable(name + QStringLiteral(": ") + error));
  QCOMPARE(bool(picture->svg), drawnAsSvg);
  if (!drawnAsSvg) QCOMPARE(picture->raster.size(), QSize(4, 4));
}

KORVANE_TEST_MAIN(TestCheckedPicture)
#include "test_checked_picture.moc"
