#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <cstdio>

#include "core/api/image_cache_manager.h"
#include "core/app/app_services.h"
#include "core/app/core_ui.h"
#include "core/util/clock.h"
#include "fake_server_process.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/picture_shapes.h"
#include "support/recording_core_ui.h"
#include "support/service_set.h"
#include "support/test_files.h"

namespace {

const char* kSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect width="8" height="8"/></svg>)";
const qint64 kDayMs = 24LL * 3600 * 1000;

QByteArray fileContent(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Pictures the fake server serves from this test's folder "served".
// A PNG of noise (about 16 kB).
const QByteArray kPng = testsupport::noisePicture(QSize(64, 64), QImage::Format_ARGB32, "PNG", 5004);

// Files an older version left in the cache folder, named by the map: a cut PNG and an empty file.
const QList<std::pair<QString, QByteArray>> kLeftInTheMap = {{"cut20", kPng.left(20)}, {"empty", QByteArray()}};

// Rows (name, bytes, the logged reason) of pictures that would make a reader open something outside them, whatever
// the name they come under.
void addPicturesReferringOutside() {
  const QByteArray outside =
      R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="8" height="8">)"
      R"(<image width="8" height="8" xlink:href="/dev/stdin"/></svg>)";
  QTest::newRow("SVG of an image of the input") << "stdin.svg" << outside << "an SVG picture that refers to /dev/stdin";
  QTest::newRow("SVG of an image of the input, named .png")
      << "stdin.png" << outside << "an SVG picture that refers to /dev/stdin";
  QTest::newRow("SVG of a style sheet of a local file")
      << "sheet.svg"
      << R"(<?xml-stylesheet type="text/css" href=")" +
             QDir::current().absoluteFilePath("served/images/noise.png").toUtf8() + R"("?>)" + kSvg
      << "an SVG picture that refers to a style sheet";
}

}  // namespace

// The device-image cache against the fake server: one download per URL, the map file, validity and renewal.
class TestImageCacheManager : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void mapFileLoad();
  void entriesThatNameNoImageFile_data();
  void entriesThatNameNoImageFile();
  void linkUnderTheImagesNameIsReplacedNotWrittenThrough();
  void oldEntryRenewedFromExistingFile();
  void threeRequestsOneDownload();
  void otherDownloadsEndingBackToBack();
  void reuseWithinSevenDaysRenews();
  void deletedFileIsDownloadedAgain();
  void notFoundGivesDefaultAndRetries();
  void cutDownloadIsNeverReused();
  void cutOrEncodedBodyIsNeverCached_data();
  void cutOrEncodedBodyIsNeverCached();
  void onlyAPictureTheReadersDecodeIsCached_data();
  void onlyAPictureTheReadersDecodeIsCached();
  void fileThatShowsNoPictureIsFetchedAgain_data();
  void fileThatShowsNoPictureIsFetchedAgain();
  void fileReplacedAfterItsCheckIsCheckedAgain();
  void pictureReferringOutsideIsRefusedWithoutTheScreensCheck_data();
  void pictureReferringOutsideIsRefusedWithoutTheScreensCheck();
  void drippingDownloadEndsAtItsDeadline();
  void credentialsOfTheImageAddressStayOutOfTheLog_data();
  void credentialsOfTheImageAddressStayOutOfTheLog();
  void onlyHttpIsFetched();
  void passThroughAndEmpty();
  void fileNames_data();
  void fileNames();
  void fileNameStableAcrossProcesses();
  void printFileName();
  void unreadableMapLeavesAnEmptyCache_data();
  void unreadableMapLeavesAnEmptyCache();
  void initInFolder();

 private:
  QString url(const QString& path) const { return m_server.baseUrl() + path; }
  int gets(const std::string& path) {
    int n = 0;
    for (const Json& r : m_server.requests()) n += r.value("path", "") == path && r.value("method", "") == "GET";
    return n;
  }
  void serveSvg(const std::string& path, int delayMs = 0) {
    m_server.rule(
        Json{{"path", path}, {"rawBody", kSvg}, {"contentType", "image/svg+xml"}, {"delayMs", delayMs}, {"times", -1}});
  }
  // A picture served from "served/images/" + path, asked for through the cache.
  struct Fetched {
    QString image;  // its address
    QString file;   // where the cache keeps it
    QString shown;  // what the cache gave
    QString log;    // the lines logged meanwhile
  };
  Fetched fetchServed(const QString& path, const QByteArray& bytes) {
    testsupport::writeFile("served/images/" + path, bytes);
    Fetched fetched;
    fetched.image = url("/images/" + path);
    fetched.file = "./imageCache/" + ImageCacheManager::imageFileName(fetched.image, "");
    testsupport::DiagCapture capture;
    fetched.shown = testsupport::await(m_cache.getImagePath(fetched.image));
    fetched.log = capture.lines().join('\n');
    return fetched;
  }
  // The cache gave the default image and kept neither an entry nor a file, for the logged reason why.
  void verifyRefused(const Fetched& fetched, const QString& why) {
    QVERIFY2(fetched.shown == ImageCacheManager::defaultImage(),
             qPrintable(
                 QStringLiteral("gave %1 holding %2 bytes").arg(fetched.shown).arg(fileContent(fetched.file).size())));
    QVERIFY2(m_cache.cacheEntry(fetched.image).is_null(), m_cache.cacheEntry(fetched.image).dump().c_str());
    QVERIFY(!QFileInfo::exists(fetched.file));
    QVERIFY2(fetched.log.contains("Image cache exception: " + why), qPrintable(fetched.log));
  }

  FakeServerProcess m_server;
  ImageCacheManager& m_cache = ImageCacheManager::instance();
};

void TestImageCacheManager::initTestCase() {
  if (qEnvironmentVariableIsSet("PRINT_IMAGE_FILE_NAME") || qEnvironmentVariableIsSet("IMAGE_CACHE_INIT_DIR")) return;
  QVERIFY(m_server.isRunning());
  testsupport::writeFile("served/images/noise.png", kPng);
  testsupport::writeFile("served/images/noise.svg", QByteArray(kSvg) + "<!--" + kPng.toBase64() + "-->");
  m_server.files(QDir::current().absoluteFilePath("served"));
  // A map file from an earlier run: a fresh entry, an expired one whose file is still there, and a bad one.
  QVERIFY(QDir().mkpath("imageCache"));
  const QString freshPath = "./imageCache/fresh.png";
  const QString oldPath = "./imageCache/" + ImageCacheManager::imageFileName(url("/images/old.png"), "");
  testsupport::writeFile(freshPath, kPng);
  testsupport::writeFile(oldPath, kPng);
  const qint64 now = clock_source::nowMs();
  Json map = Json::object();
  map[url("/images/fresh.png").toStdString()] = Json{{"path", freshPath.toStdString()}, {"timestamp", now}};
  map[url("/images/old.png").toStdString()] = Json{{"path", oldPath.toStdString()}, {"timestamp", now - 8 * kDayMs}};
  map[url("/images/bad.png").toStdString()] = Json{{"path", freshPath.toStdString()}, {"timestamp", "123"}};
  // Entries that name no image file of the cache.
  testsupport::makeFifo("imageCache/fifo.png");
  QVERIFY(QFile::link("/dev/zero", "imageCache/zero.png"));
  testsupport::writeFile("outside.png", "not an image of the cache");
  QVERIFY(QFile::link(QDir::current().absoluteFilePath("outside.png"), "imageCache/link.png"));
  for (const char* name : {"fifo", "zero", "link"}) {
    map[url(QStringLiteral("/images/%1.png").arg(name)).toStdString()] =
        Json{{"path", QStringLiteral("./imageCache/%1.png").arg(name).toStdString()}, {"timestamp", now}};
  }
  map[url("/images/up.png").toStdString()] = Json{{"path", "./imageCache/../outside.png"}, {"timestamp", now}};
  map[url("/images/abs.png").toStdString()] =
      Json{{"path", QDir::current().absoluteFilePath("outside.png").toStdString()}, {"timestamp", now}};
  map[url("/images/map.png").toStdString()] = Json{{"path", "./imageCache/image_cache_map.json"}, {"timestamp", now}};
  for (const auto& [name, content] : kLeftInTheMap) {
    testsupport::writeFile("imageCache/" + name + ".png", content);
    map[url("/images/left-" + name + ".png").toStdString()] =
        Json{{"path", ("./imageCache/" + name + ".png").toStdString()}, {"timestamp", now}};
  }
  QFile mapFile("imageCache/image_cache_map.json");
  QVERIFY(mapFile.open(QIODevice::WriteOnly));
  mapFile.write(json::dumpIndented(map));
  mapFile.close();

  testsupport::await(m_cache.init());
  QVERIFY(m_cache.isInitialized());
  QCOMPARE(m_cache.cacheMapFilePath(), QStringLiteral("./imageCache") + QDir::separator() + "image_cache_map.json");
}

void TestImageCacheManager::init() { m_server.reset(); }

void TestImageCacheManager::cleanup() { clock_source::setNowFunction({}); }

void TestImageCacheManager::mapFileLoad() {
  QCOMPARE(m_cache.getCachedFilePath(url("/images/fresh.png")), std::optional<QString>("./imageCache/fresh.png"));
  QVERIFY(m_cache.cacheEntry(url("/images/bad.png")).is_null());
  QVERIFY(m_cache.urlToPath(url("/images/bad.png")).isEmpty());
  QCOMPARE(m_cache.getCachedFilePath(url("/images/old.png")), std::nullopt);
  QVERIFY(!m_cache.urlToPath(url("/images/old.png")).isEmpty());  // age is not tested at load
}

void TestImageCacheManager::entriesThatNameNoImageFile_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("kept");  // the entry stays in the map (it names a file of the folder)
  QTest::newRow("FIFO") << "fifo" << true;
  QTest::newRow("link to the zero device") << "zero" << true;
  QTest::newRow("link to a file outside") << "link" << true;
  QTest::newRow("path climbing out") << "up" << false;
  QTest::newRow("absolute path outside") << "abs" << false;
  QTest::newRow("the map itself") << "map" << false;
}

void TestImageCacheManager::entriesThatNameNoImageFile() {
  QFETCH(QString, name);
  QFETCH(bool, kept);
  testsupport::HangGuard guard;
  const QString image = url(QStringLiteral("/images/%1.png").arg(name));
  QCOMPARE(m_cache.cacheEntry(image).is_null(), !kept);
  QCOMPARE(m_cache.urlToPath(image), QString());
  QCOMPARE(m_cache.getCachedFilePath(image), std::nullopt);
  // The image is downloaded again, into a file of its own.
  testsupport::writeFile("served/images/" + name + ".png", kPng);
  const QString path = testsupport::await(m_cache.getImagePath(image));
  QCOMPARE(path, "./imageCache/" + ImageCacheManager::imageFileName(image, ""));
  QCOMPARE(fileContent(path), kPng);
  QCOMPARE(fileContent("outside.png"), QByteArray("not an image of the cache"));
}

void TestImageCacheManager::linkUnderTheImagesNameIsReplacedNotWrittenThrough() {
  const QString image = url("/images/planted.png");
  const QString name = "imageCache/" + ImageCacheManager::imageFileName(image, "");
  QVERIFY(QFile::link(QDir::current().absoluteFilePath("outside.png"), name));
  testsupport::writeFile("served/images/planted.png", kPng);
  QCOMPARE(testsupport::await(m_cache.getImagePath(image)), "./" + name);
  QVERIFY(!QFileInfo(name).isSymLink());
  QCOMPARE(fileContent(name), kPng);
  QCOMPARE(fileContent("outside.png"), QByteArray("not an image of the cache"));
}

void TestImageCacheManager::oldEntryRenewedFromExistingFile() {
  testsupport::DiagCapture capture;
  const QString path = testsupport::await(m_cache.getImagePath(url("/images/old.png")));
  QCOMPARE(path, m_cache.urlToPath(url("/images/old.png")));
  QCOMPARE(gets("/images/old.png"), 0);
  QVERIFY(clock_source::nowMs() - m_cache.cacheEntry(url("/images/old.png")).value("timestamp", qint64(0)) < 60000);
  QVERIFY(capture.contains("Using existing image file: "));
  QCOMPARE(m_cache.getCachedFilePath(url("/images/old.png")), std::optional<QString>(path));
}

void TestImageCacheManager::threeRequestsOneDownload() {
  serveSvg("/images/a.svg", 200);
  QStringList paths;
  auto collect = [](QCoro::Task<QString> task, QStringList* out) -> QCoro::Task<void> {
    out->append(co_await std::move(task));
  };
  for (const QString& identifier : {QStringLiteral("QS600"), QStringLiteral("other"), QString()}) {
    collect(m_cache.getImagePath(url("/images/a.svg"), identifier), &paths);
  }
  QTRY_COMPARE_WITH_TIMEOUT(paths.size(), 3, 5000);
  QCOMPARE(gets("/images/a.svg"), 1);
  const Json request = m_server.lastRequest();
  QVERIFY(!request["headers"].contains("authorization"));
  QCOMPARE(paths.value(1), paths.value(0));
  QCOMPARE(paths.value(2), paths.value(0));
  QVERIFY(QFileInfo(paths.value(0)).fileName().startsWith("QS600_"));  // the downloading call names the file
  QVERIFY(paths.value(0).endsWith(".svg"));
  QCOMPARE(fileContent(paths.value(0)), QByteArray(kSvg));
  const Json map = json::parse(fileContent(m_cache.cacheMapFilePath()));
  QCOMPARE(map[url("/images/a.svg").toStdString()].value("path", ""), paths.value(0).toStdString());

  // A later call with another identifier uses that entry.
  QCOMPARE(testsupport::await(m_cache.getImagePath(url("/images/a.svg"), "third")), paths.value(0));
  QCOMPARE(gets("/images/a.svg"), 1);
}

// Two other downloads end back to back while a second caller waits for a download in progress: the waiter hears
// both, goes on waiting, and gets its own file (a listener that took each end through a queued call read itself
// after it had gone).
void TestImageCacheManager::otherDownloadsEndingBackToBack() {
  serveSvg("/images/slow.svg", 300);
  QStringList paths;
  auto collect = [](QCoro::Task<QString> task, QStringList* out) -> QCoro::Task<void> {
    out->append(co_await std::move(task));
  };
  collect(m_cache.getImagePath(url("/images/slow.svg"), "first"), &paths);
  collect(m_cache.getImagePath(url("/images/slow.svg"), "second"), &paths);
  emit m_cache.downloadComplete(url("/images/other1.png"), QStringLiteral("/nowhere/other1.png"));
  emit m_cache.downloadComplete(url("/images/other2.png"), QStringLiteral("/nowhere/other2.png"));
  QTRY_COMPARE_WITH_TIMEOUT(paths.size(), 2, testsupport::kAwaitTimeoutMs);
  QCOMPARE(paths.value(1), paths.value(0));
  QVERIFY(QFileInfo(paths.value(0)).fileName().startsWith("first_"));
  QCOMPARE(gets("/images/slow.svg"), 1);
}

void TestImageCacheManager::reuseWithinSevenDaysRenews() {
  serveSvg("/images/b.svg");
  const QString path = testsupport::await(m_cache.getImagePath(url("/images/b.svg")));
  const qint64 later = clock_source::nowMs() + 6 * kDayMs;
  clock_source::setNowFunction([later] { return QDateTime::fromMSecsSinceEpoch(later); });
  QCOMPARE(testsupport::await(m_cache.getImagePath(url("/images/b.svg"))), path);
  QCOMPARE(m_cache.cacheEntry(url("/images/b.svg")).value("timestamp", qint64(0)), later);
  QVERIFY(json::parse(fileContent(m_cache.cacheMapFilePath()))[url("/images/b.svg").toStdString()]["timestamp"] ==
          Json(later));
  QCOMPARE(gets("/images/b.svg"), 1);
}

void TestImageCacheManager::deletedFileIsDownloadedAgain() {
  serveSvg("/images/c.svg");
  const QString path = testsupport::await(m_cache.getImagePath(url("/images/c.svg")));
  QVERIFY(QFile::remove(path));
  QCOMPARE(m_cache.getCachedFilePath(url("/images/c.svg")), std::nullopt);
  QCOMPARE(testsupport::await(m_cache.getImagePath(url("/images/c.svg"))), path);
  QCOMPARE(gets("/images/c.svg"), 2);
  QVERIFY(QFileInfo::exists(path));
}

void TestImageCacheManager::notFoundGivesDefaultAndRetries() {
  testsupport::DiagCapture capture;
  QCOMPARE(testsupport::await(m_cache.getImagePath(url("/images/missing.png"))), ImageCacheManager::defaultImage());
  QVERIFY(capture.contains("Image download failed: 404"));
  QVERIFY(m_cache.cacheEntry(url("/images/missing.png")).is_null());
  QCOMPARE(testsupport::await(m_cache.getImagePath(url("/images/missing.png"))), ImageCacheManager::defaultImage());
  QCOMPARE(gets("/images/missing.png"), 2);
}

void TestImageCacheManager::cutDownloadIsNeverReused() {
  m_server.rule(Json{{"path", "/images/cut.png"}, {"close", true}, {"times", -1}});
  const QString file = "imageCache/" + ImageCacheManager::imageFileName(url("/images/cut.png"), "");
  QCOMPARE(testsupport::await(m_cache.getImagePath(url("/images/cut.png"))), ImageCacheManager::defaultImage());
  QVERIFY(!QFileInfo::exists(file));
  m_server.reset();
  testsupport::writeFile("served/images/cut.png", kPng);
  QCOMPARE(testsupport::await(m_cache.getImagePath(url("/images/cut.png"))), "./" + file);
  QCOMPARE(fileContent(file), kPng);
}

// Only a whole picture is cached: the file is reused as it is for good. A body cut short (Qt ends some such
// answers without an error: a compressed stream that just stops, a chunked body under a longer Content-Length, a
// body that ends with its connection), coded (asked for the bytes as stored, a server that compresses anyway
// sends no picture), under a length that is no single number, or bytes that are no picture.
void TestImageCacheManager::cutOrEncodedBodyIsNeverCached_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<Json>("rule");
  QTest::addColumn<QString>("why");  // in the logged reason
  const QString png = "/images/noise.png";
  QTest::newRow("cut") << png << Json{{"cut", true}} << "";
  QTest::newRow("cut deflate stream") << png << Json{{"cut", true}, {"encoding", "deflate"}} << "";
  QTest::newRow("cut chunked under a declared length") << png << Json{{"cut", true}, {"encoding", "chunked"}} << "";
  QTest::newRow("cut, no length") << png << Json{{"cut", true}, {"noLength", true}} << "PNG picture cut after";
  QTest::newRow("whole deflate stream") << png << Json{{"encoding", "deflate"}} << "encoded (deflate)";
  QTest::newRow("gzip, chunked") << png << Json{{"transferEncoding", "gzip, chunked"}}
                                 << "encoded (Transfer-Encoding: gzip, chunked)";
  QTest::newRow("gzip") << png << Json{{"transferEncoding", "gzip"}} << "encoded (Transfer-Encoding: gzip)";
  QTest::newRow("length 1x0") << png << Json{{"contentLength", "1x0"}} << "no single length";
  QTest::newRow("length -5") << png << Json{{"contentLength", "-5"}} << "no single length";
  QTest::newRow("length of 24 digits") << png << Json{{"contentLength", "100000000000000000000000"}}
                                       << "no single length";
  QTest::newRow("two lengths, 20 then the whole")
      << png << Json{{"contentLength", {"20", std::to_string(kPng.size())}}} << "no single length";
  // A whole picture under another length than its own. Sent in chunks it arrives whole, and only the declared
  // length shows that the server sent another body than it meant; sent plainly, Qt fails a body that ends before
  // its declared length, and reads no further than a shorter one (a cut picture).
  const std::string longer = std::to_string(kPng.size() + 100);
  const std::string shorter = std::to_string(kPng.size() - 100);
  QTest::newRow("whole, declared 100 bytes longer") << png << Json{{"contentLength", longer}} << "Connection closed";
  QTest::newRow("whole in chunks, declared 100 bytes longer")
      << png << Json{{"encoding", "chunked"}, {"contentLength", longer}} << "ended after";
  QTest::newRow("whole in chunks, declared 100 bytes shorter")
      << png << Json{{"encoding", "chunked"}, {"contentLength", shorter}} << "ended after";
  QTest::newRow("declared 100 bytes shorter") << png << Json{{"contentLength", shorter}} << "PNG picture cut after";
  QTest::newRow("whole, not a picture") << png << Json{{"rawBody", std::string(5004, 'x')}} << "not a picture";
  QTest::newRow("SVG cut, no length") << "/images/noise.svg" << Json{{"cut", true}, {"noLength", true}}
                                      << "SVG picture that does not read whole";
  QTest::newRow("SVG whole, gzip") << "/images/noise.svg" << Json{{"transferEncoding", "gzip"}} << "encoded";
}
void TestImageCacheManager::cutOrEncodedBodyIsNeverCached() {
  QFETCH(QString, path);
  QFETCH(Json, rule);
  QFETCH(QString, why);
  // A query of its own: each row downloads into a file of its own.
  const QString target = url(path + "?row=" + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
  rule["path"] = path.toStdString();
  rule["times"] = -1;
  m_server.rule(rule);
  const QString file = "imageCache/" + ImageCacheManager::imageFileName(target, "");
  testsupport::DiagCapture capture;
  const QString shown = testsupport::await(m_cache.getImagePath(target));
  QVERIFY2(shown == ImageCacheManager::defaultImage(), qPrintable(QStringLiteral("%1 gave %2 holding %3 bytes")
                                                                      .arg(QTest::currentDataTag(), shown)
                                                                      .arg(fileContent(file).size())));
  QVERIFY2(m_cache.cacheEntry(target).is_null(), m_cache.cacheEntry(target).dump().c_str());
  QVERIFY(!QFileInfo::exists(file));
  QVERIFY2(capture.contains("Image cache exception: ") && capture.contains(why),
           qPrintable(capture.lines().join('\n')));

  // Whole, the same picture is cached, asked for as stored: a server that compressed every picture would have
  // every one refused.
  m_server.reset();
  QCOMPARE(testsupport::await(m_cache.getImagePath(target)), "./" + file);
  QCOMPARE(fileContent(file), fileContent("served" + path));
  QCOMPARE(m_server.lastRequest()["headers"].value("accept-encoding", ""), "identity");
}

// Only a picture the image readers decode whole, within the limits, is cached: bodies whose structure is whole
// but whose picture is not (garbage data under right checksums, a scan of garbage, rows missing under a header
// that declares no size or the cut one, a picture too large to decode), and cut ones.
void TestImageCacheManager::onlyAPictureTheReadersDecodeIsCached_data() {
  QTest::addColumn<QString>("name");  // served as /images/shapes/<name>
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("why");  // in the logged reason; "" when cached
  const QByteArray png = testsupport::noisePicture(QSize(24, 16), QImage::Format_RGB32, "PNG", 7);
  const QByteArray jpeg = testsupport::noisePicture(QSize(24, 16), QImage::Format_RGB32, "JPEG", 7);
  const QByteArray bmp = testsupport::noisePicture(QSize(24, 16), QImage::Format_RGB32, "BMP", 7);
  const QByteArray gif = testsupport::smallGif();
  QTest::newRow("PNG") << "whole.png" << png << "";
  QTest::newRow("JPEG") << "whole.jpg" << jpeg << "";
  QTest::newRow("GIF") << "whole.gif" << gif << "";
  QTest::newRow("BMP") << "whole.bmp" << bmp << "";
  QTest::newRow("SVG") << "whole.svg" << QByteArray(kSvg) << "";
  QTest::newRow("PNG of garbage data, checksums right")
      << "garbage.png" << testsupport::pngWithGarbageData(png) << "a picture the image reader cannot decode";
  QTest::newRow("PNG cut where a chunk ends, before its end chunk")
      << "no-end.png" << png.chopped(12) << "a PNG picture cut after";
  QTest::newRow("PNG declaring 100000 × 100000 pixels")
      << "huge.png" << testsupport::pngDeclaring(png, 100000, 100000)
      << "a picture of 100000 × 100000 pixels, larger than 4096 × 4096";
  QTest::newRow("PNG declaring 4097 × 1 pixels") << "wide.png" << testsupport::pngDeclaring(png, 4097, 1)
                                                 << "a picture of 4097 × 1 pixels, larger than 4096 × 4096";
  QTest::newRow("PNG, its first 20 bytes") << "cut20.png" << png.left(20) << "a PNG picture cut after 20 bytes";
  QTest::newRow("BMP, its first half declaring the whole size")
      << "half-whole.bmp" << testsupport::bmpDeclaring(bmp.left(bmp.size() / 2), quint32(bmp.size()))
      << "a BMP picture cut after";
  QTest::newRow("BMP, its first half declaring no size")
      << "half-none.bmp" << testsupport::bmpDeclaring(bmp.left(bmp.size() / 2), 0) << "a BMP picture cut after";
  QTest::newRow("BMP, its first half declaring its cut size")
      << "half-cut.bmp" << testsupport::bmpDeclaring(bmp.left(bmp.size() / 2), quint32(bmp.size() / 2))
      << "a BMP picture cut after";
  QTest::newRow("JPEG, its first half") << "half.jpg" << jpeg.left(jpeg.size() / 2) << "a JPEG picture cut after";
  QTest::newRow("JPEG, a scan of garbage") << "garbage.jpg" << testsupport::jpegWithGarbageScan(jpeg)
                                           << "a picture the image reader decodes only in part (Corrupt JPEG data";
  QTest::newRow("GIF without its trailer") << "cut.gif" << gif.chopped(1) << "a GIF picture cut after";
  QTest::newRow("GIF, its first half") << "half.gif" << gif.left(gif.size() / 2) << "a GIF picture cut after";
  QTest::newRow("SVG, malformed") << "malformed.svg" << QByteArray(kSvg).replace("</svg>", "</rect>")
                                  << "an SVG picture that does not read whole";
  QTest::newRow("empty") << "empty.png" << QByteArray() << "an empty body";
  addPicturesReferringOutside();
  // Pictures the SVG reader would take seconds to read, refused before any reader (the structure's included).
  const QByteArray svgStart = R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8">)";
  const QByteArray groups = svgStart + QByteArray("<g></g>").repeated(1497900) + "</svg>";
  QTest::newRow("SVG of 10 MiB of empty groups")
      << "groups.svg" << groups << QStringLiteral("an SVG picture of %1 bytes, more than 524288").arg(groups.size());
  QTest::newRow("SVG of a thousand style rules over five hundred shapes")
      << "rules.svg"
      << svgStart + "<style>" + QByteArray(".a{fill:red}").repeated(1000) + "</style>" +
             QByteArray(R"(<rect width="8" height="8"/>)").repeated(500) + "</svg>"
      << "an SVG picture whose 502 elements each meet 2000 selectors and declarations of its style, more than 50000 "
         "in all";
}

void TestImageCacheManager::onlyAPictureTheReadersDecodeIsCached() {
  QFETCH(QString, name);
  QFETCH(QByteArray, bytes);
  QFETCH(QString, why);
  const Fetched fetched = fetchServed("shapes/" + name, bytes);
  if (why.isEmpty()) {
    QVERIFY2(fetched.shown == fetched.file,
             qPrintable(QStringLiteral("gave %1; log:\n%2").arg(fetched.shown, fetched.log)));
    QCOMPARE(fileContent(fetched.file), bytes);
    return;
  }
  verifyRefused(fetched, why);
}

// A file in the cache folder that shows no picture (cut or empty, left by an older version) is never adopted,
// whether the map names it or it lies under the image's own name: it is removed and the image fetched again.
void TestImageCacheManager::fileThatShowsNoPictureIsFetchedAgain_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("content");  // under the image's own name; unused when the map names the file
  QTest::addColumn<bool>("byMap");
  for (const auto& [name, content] : kLeftInTheMap) {
    QTest::addRow("%s, named by the map", qPrintable(name)) << name << QByteArray() << true;
    QTest::addRow("%s, under the image's name", qPrintable(name)) << name + "-own" << content << false;
  }
  QTest::newRow("PNG of garbage data, under the image's name")
      << "garbage-own" << testsupport::pngWithGarbageData(kPng) << false;
  QTest::newRow("PNG declaring 100000 × 100000 pixels, under the image's name")
      << "huge-own" << testsupport::pngDeclaring(kPng, 100000, 100000) << false;
}

void TestImageCacheManager::fileThatShowsNoPictureIsFetchedAgain() {
  QFETCH(QString, name);
  QFETCH(QByteArray, content);
  QFETCH(bool, byMap);
  const QString image = url("/images/left-" + name + ".png");
  const QString ownFile = "./imageCache/" + ImageCacheManager::imageFileName(image, "");
  const QString leftFile = byMap ? "./imageCache/" + name + ".png" : ownFile;
  if (!byMap) testsupport::writeFile(leftFile, content);
  const QByteArray left = fileContent(leftFile);
  QVERIFY2(m_cache.urlToPath(image).isEmpty(), qPrintable(m_cache.urlToPath(image)));
  QCOMPARE(m_cache.getCachedFilePath(image), std::nullopt);
  testsupport::writeFile("served/images/left-" + name + ".png", kPng);
  testsupport::DiagCapture capture;
  const QString path = testsupport::await(m_cache.getImagePath(image));
  const QString log = capture.lines().join('\n');
  QVERIFY2(path == ownFile,
           qPrintable(
               QStringLiteral("gave %1 (the left file held %2 bytes); log:\n%3").arg(path).arg(left.size()).arg(log)));
  QCOMPARE(gets(("/images/left-" + name + ".png").toStdString()), 1);
  QCOMPARE(fileContent(path), kPng);
  QVERIFY2(capture.contains("Image file removed, it shows no picture (") && !capture.contains("Using existing"),
           qPrintable(log));
  if (byMap) QVERIFY(!QFileInfo::exists(leftFile));
  QCOMPARE(m_cache.urlToPath(image), ownFile);
}

// The check of a cached file holds only while the same file stays: one put in its place afterwards, even with the
// same size and modification time, is judged again.
void TestImageCacheManager::fileReplacedAfterItsCheckIsCheckedAgain() {
  serveSvg("/images/swapped.svg");
  const QString image = url("/images/swapped.svg");
  const QString path = testsupport::await(m_cache.getImagePath(image));
  QCOMPARE(m_cache.getCachedFilePath(image), std::optional<QString>(path));
  QByteArray outside = R"(<svg xmlns="http://www.w3.org/2000/svg"><image href="/etc/hostname"/>)";
  outside += QByteArray(qsizetype(strlen(kSvg)) - outside.size() - 6, ' ') + "</svg>";
  QCOMPARE(outside.size(), qsizetype(strlen(kSvg)));
  for (const bool inPlace : {false, true}) {
    const QDateTime modified = QFileInfo(path).lastModified();
    if (inPlace) {
      QFile file(path);
      QVERIFY(file.open(QIODevice::ReadWrite));
      QCOMPARE(file.write(outside), outside.size());
      file.close();
    } else {
      testsupport::writeFile(path + ".new", outside);
      QFile replacement(path + ".new");
      QVERIFY(replacement.open(QIODevice::ReadWrite));
      QVERIFY(replacement.setFileTime(modified, QFileDevice::FileModificationTime));
      replacement.close();
      QVERIFY(std::rename(QFile::encodeName(path + ".new").constData(), QFile::encodeName(path).constData()) == 0);
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    file.close();
    QCOMPARE(QFileInfo(path).size(), qint64(strlen(kSvg)));
    const std::optional<QString> cached = m_cache.getCachedFilePath(image);
    QVERIFY2(!cached, qPrintable(QStringLiteral("%1: the replaced file still passes")
                                     .arg(inPlace ? "rewritten in place" : "renamed over it")));
    QVERIFY2(m_cache.urlToPath(image).isEmpty(), qPrintable(m_cache.urlToPath(image)));
    testsupport::writeFile(path, kSvg);  // the next round starts from a file that passes again
    QVERIFY(m_cache.getCachedFilePath(image));
  }
}

// Where the screen hands out no image check (a process without a screen), the cache still reads every picture for
// references outside it, downloaded or found in its folder: such a picture is never cached nor reused.
void TestImageCacheManager::pictureReferringOutsideIsRefusedWithoutTheScreensCheck_data() {
  QTest::addColumn<QString>("name");  // served as /images/bare/<name>
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("why");  // in the logged reason; "" when cached
  QTest::newRow("SVG") << "whole.svg" << QByteArray(kSvg) << "";
  addPicturesReferringOutside();
}

void TestImageCacheManager::pictureReferringOutsideIsRefusedWithoutTheScreensCheck() {
  QFETCH(QString, name);
  QFETCH(QByteArray, bytes);
  QFETCH(QString, why);
  AppServices& bundle = testsupport::services();
  CoreUi* const screen = bundle.ui;
  testsupport::RecordingCoreUi bare;  // over no screen: no image check
  bundle.ui = &bare;
  const auto back = qScopeGuard([&bundle, screen] { bundle.ui = screen; });
  QVERIFY(!CoreUi::lookup(bundle.ui, &CoreUi::imageCheck));

  const Fetched fetched = fetchServed("bare/" + name, bytes);
  if (why.isEmpty()) {
    QVERIFY2(fetched.shown == fetched.file,
             qPrintable(QStringLiteral("gave %1; log:\n%2").arg(fetched.shown, fetched.log)));
    // The cached file, rewritten to name a style sheet of a local file, is no longer reused.
    testsupport::writeFile(fetched.file, R"(<?xml-stylesheet type="text/css" href="/etc/hostname"?>)" + bytes);
    QCOMPARE(m_cache.getCachedFilePath(fetched.image), std::nullopt);
    return;
  }
  verifyRefused(fetched, why);
}

void TestImageCacheManager::drippingDownloadEndsAtItsDeadline() {
  // A blank every 50 ms keeps the idle time-out away; the download's deadline (shortened) ends it.
  m_server.rule(Json{{"path", "/images/drip.png"}, {"dripMs", 50}});
  testsupport::DiagCapture capture;
  clock_source::setTimeScale(0.01);
  const QString path = testsupport::await(m_cache.getImagePath(url("/images/drip.png")));
  clock_source::setTimeScale(1.0);
  QCOMPARE(path, ImageCacheManager::defaultImage());
  QVERIFY(capture.contains("Image cache exception: the download did not end within "));
  QVERIFY(m_cache.cacheEntry(url("/images/drip.png")).is_null());
  QVERIFY(!QFileInfo::exists("imageCache/" + ImageCacheManager::imageFileName(url("/images/drip.png"), "")));
}

// An image address with a user name and password: every line names it without them, whatever they hold.
void TestImageCacheManager::credentialsOfTheImageAddressStayOutOfTheLog_data() {
  QTest::addColumn<QString>("user");
  QTest::addColumn<QString>("line");  // logged with the address as shown
  QTest::newRow("quote") << "img:Qx'z9"
                         << "Image downloaded and cached: ";
  QTest::newRow("quote first") << "img:'Qxz9"
                               << "Image downloaded and cached: ";
  // Shapes that a log line cannot cut by itself: only the address named through the cutter hides them.
  QTest::newRow("quote in the user name") << "i'mg:Qxz9"
                                          << "Image downloaded and cached: ";
  QTest::newRow("digits, then a quote") << "img:42'9"
                                        << "Image downloaded and cached: ";
  // Addresses that are no valid URL as they stand are refused, and named as shown.
  QTest::newRow("double quote") << "img:Qx\"z9"
                                << "not a valid URL: ";
  QTest::newRow("blank") << "img:Qx z9"
                         << "not a valid URL: ";
  QTest::newRow("backslash") << "img:Qx\\z9"
                             << "not a valid URL: ";
  QTest::newRow("blank in the user name") << "i mg:Qxz9"
                                          << "not a valid URL: ";
}
void TestImageCacheManager::credentialsOfTheImageAddressStayOutOfTheLog() {
  QFETCH(QString, user);
  QFETCH(QString, line);
  const QString path = "/images/noise.png?user=" + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
  const QString shown = url(path);
  const QString target = QString(shown).replace("http://", "http://" + user + "@");
  testsupport::DiagCapture capture;
  testsupport::await(m_cache.getImagePath(target));
  // Eight days on, the file is taken again as it is.
  const qint64 later = clock_source::nowMs() + 8 * kDayMs;
  clock_source::setNowFunction([later] { return QDateTime::fromMSecsSinceEpoch(later); });
  testsupport::await(m_cache.getImagePath(target));
  QStringList expected{line + shown};
  if (line.startsWith("Image downloaded")) expected << "Using existing image file: " + shown + " -> ";
  QStringList missing;
  for (const QString& text : expected) {
    if (!capture.contains(text)) missing << text;
  }
  QVERIFY2(missing.isEmpty(), qPrintable(missing.join('\n') + "\nnot in:\n" + capture.lines().join('\n')));
  for (const QString& logged : capture.lines()) {
    QVERIFY2(!logged.contains("@127.0.0.1") && !logged.contains("Qx") && !logged.contains("z9"), qPrintable(logged));
  }
}

void TestImageCacheManager::onlyHttpIsFetched() {
  testsupport::DiagCapture capture;
  for (const QString& target :
       {QStringLiteral("file:///etc/hostname"), QStringLiteral("ftp://127.0.0.1/a.png"), QStringLiteral("not a url")}) {
    QCOMPARE(testsupport::await(m_cache.getImagePath(target)), ImageCacheManager::defaultImage());
    QVERIFY(!QFileInfo::exists("imageCache/" + ImageCacheManager::imageFileName(target, "")));
  }
  QVERIFY(capture.contains("not an http or https URL"));
}

void TestImageCacheManager::passThroughAndEmpty() {
  QCOMPARE(testsupport::await(m_cache.getImagePath("assets/icon_x.png")), QStringLiteral("assets/icon_x.png"));
  QCOMPARE(testsupport::await(m_cache.getImagePath("")), ImageCacheManager::defaultImage());
  QVERIFY(m_server.requests().empty());
}

void TestImageCacheManager::fileNames_data() {
  QTest::addColumn<QString>("url");
  QTest::addColumn<QString>("identifier");
  QTest::addColumn<QString>("pattern");
  QTest::newRow("svg in capitals") << "http://h/img/A.SVG"
                                   << ""
                                   << R"(^img_\d+\.svg$)";
  QTest::newRow("svg only in the query") << "http://h/a.png?f=.svg"
                                         << "x"
                                         << R"(^x_\d+\.png$)";
  QTest::newRow("no extension") << "http://h/a"
                                << "QS600"
                                << R"(^QS600_\d+\.png$)";
  QTest::newRow("identifier with separators") << "http://h/a.png"
                                              << "../../evil:1"
                                              << R"(^[^/\\:]+_\d+\.png$)";
}

void TestImageCacheManager::fileNames() {
  QFETCH(QString, url);
  QFETCH(QString, identifier);
  QFETCH(QString, pattern);
  const QString name = ImageCacheManager::imageFileName(url, identifier);
  QVERIFY2(QRegularExpression(pattern).match(name).hasMatch(), qPrintable(name));
  QCOMPARE(ImageCacheManager::imageFileName(url, identifier), name);
  QVERIFY(ImageCacheManager::imageFileName(url + "2", identifier) != name);
}

void TestImageCacheManager::fileNameStableAcrossProcesses() {
  const QString target = QStringLiteral("https://cdn.example/models/QS600.png");
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("PRINT_IMAGE_FILE_NAME", target);
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(), {"printFileName"});
  QVERIFY(child.waitForFinished(10000));
  const QString output = QString::fromUtf8(child.readAllStandardOutput());
  const QRegularExpressionMatch match = QRegularExpression("NAME=(\\S+)").match(output);
  QVERIFY2(match.hasMatch(), qPrintable(output));
  QCOMPARE(match.captured(1), ImageCacheManager::imageFileName(target, "QS600"));
}

void TestImageCacheManager::printFileName() {
  if (!qEnvironmentVariableIsSet("PRINT_IMAGE_FILE_NAME")) QSKIP("run by fileNameStableAcrossProcesses");
  qInfo("NAME=%s",
        qPrintable(ImageCacheManager::imageFileName(qEnvironmentVariable("PRINT_IMAGE_FILE_NAME"), "QS600")));
}

void TestImageCacheManager::unreadableMapLeavesAnEmptyCache_data() {
  // A map file that cannot be read is written and skipped: the start-up goes on with an empty cache, at once.
  QTest::addColumn<QByteArray>("content");  // empty: a FIFO in place of the map
  QTest::addColumn<qint64>("size");         // > 0: an empty file of that size
  QTest::addColumn<QString>("why");
  QTest::newRow("a FIFO") << QByteArray() << qint64(0) << "not a regular file: ";
  QTest::newRow("60 MB") << QByteArray() << qint64(60000000) << "larger than 16777216 bytes (60000000 bytes): ";
  QTest::newRow("100,000 nested lists") << testsupport::deepJson(100000) << qint64(0)
                                        << "JSON nested deeper than 128 levels";
  QTest::newRow("300,000 entries") << testsupport::wideJson(300000) << qint64(0)
                                   << "JSON object with more than 20000 keys";
}

void TestImageCacheManager::unreadableMapLeavesAnEmptyCache() {
  QFETCH(QByteArray, content);
  QFETCH(qint64, size);
  QFETCH(QString, why);
  const QString folder = QDir::current().absoluteFilePath(QStringLiteral("start-%1").arg(QTest::currentDataTag()));
  const QString map = folder + QStringLiteral("/imageCache/image_cache_map.json");
  if (size > 0) {
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/imageCache")));
    QFile file(map);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(size));
  } else if (content.isEmpty()) {
    testsupport::makeFifo(map);
  } else {
    testsupport::writeFile(map, content);
  }
  // A start of its own (the manager loads its map once per process).
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("IMAGE_CACHE_INIT_DIR", folder);
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(), {"initInFolder"});
  const bool finished = child.waitForFinished(60000);
  if (!finished) child.kill();
  QVERIFY2(finished, "the start-up blocks");
  const QString output = QString::fromUtf8(child.readAllStandardOutput());
  QVERIFY2(output.contains(QStringLiteral("Failed to load image cache mapping: ") + why), qPrintable(output));
  QVERIFY2(output.contains(QStringLiteral("INITIALIZED=1 ENTRIES=0")), qPrintable(output));
}

void TestImageCacheManager::initInFolder() {
  if (!qEnvironmentVariableIsSet("IMAGE_CACHE_INIT_DIR")) QSKIP("run by unreadableMapLeavesAnEmptyCache");
  QVERIFY(QDir::setCurrent(qEnvironmentVariable("IMAGE_CACHE_INIT_DIR")));
  testsupport::await(m_cache.init());
  qInfo("INITIALIZED=%d ENTRIES=%d", int(m_cache.isInitialized()), int(m_cache.cacheEntry("k1").is_null() ? 0 : 1));
}

KORVANE_TEST_MAIN(TestImageCacheManager)
#include "test_image_cache_manager.moc"
