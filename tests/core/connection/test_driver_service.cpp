// The driver service against real temporary folders, the fake server's plain GET and the recording Windows tools.
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include "core/api/api_client.h"
#include "core/api/api_config.h"
#include "core/api/fake_server_process.h"
#include "core/api/recording_network_error_hook.h"
#include "core/api/view_models/device_model_view_model.h"
#include "core/app/linux_windows_tools.h"
#include "core/connection/driver_package.h"
#include "core/connection/driver_service.h"
#include "core/util/clock.h"
#include "support/await_task.h"
#include "support/driver_packages.h"
#include "support/harness.h"
#include "support/recording_windows_tools.h"
#include "support/test_files.h"

using testsupport::await;
using testsupport::ZipEntry;

Q_DECLARE_METATYPE(DriverStatus)

char* toString(DriverStatus status) { return qstrdup(qPrintable(driverStatusText(status))); }

namespace {

const QByteArray kListing = "Published Name: oem12.inf\nOriginal Name:  ch341ser.inf\nProvider Name: WCH\n";

QStringList allFiles(const QString& root) {
  QStringList files;
  QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) files << QDir(root).relativeFilePath(it.next());
  files.sort();
  return files;
}

// A zip of `count` entries of `bytes` zero bytes each ("e0.bin", ...), written a megabyte at a time: a few
// hundred kilobytes that unpack to count × bytes.
void writeZeroZip(const QString& path, int count, qint64 bytes) {
  QuaZip zip(path);
  QVERIFY(zip.open(QuaZip::mdCreate));
  const QByteArray block(1024 * 1024, '\0');
  for (int i = 0; i < count; ++i) {
    QuaZipFile file(&zip);
    QVERIFY(file.open(QIODevice::WriteOnly, QuaZipNewInfo(QStringLiteral("e%1.bin").arg(i))));
    for (qint64 left = bytes; left > 0; left -= block.size()) file.write(block.left(qMin<qint64>(left, block.size())));
    file.close();
  }
  zip.close();
}

}  // namespace

namespace {
// Appends name to ended when task has ended.
QCoro::Task<void> noteEnd(QCoro::Task<bool> task, QStringList* ended, QString name) {
  co_await std::move(task);
  ended->append(name);
}
}  // namespace

class TestDriverService : public QObject {
  Q_OBJECT

  FakeServerProcess* m_server = nullptr;
  RecordingNetworkErrorHook m_dialog;
  QTemporaryDir* m_root = nullptr;  // holds "served" (the server's files) and "drivers"
  RecordingWindowsTools* m_tools = nullptr;
  DriverService* m_service = nullptr;
  QList<DriverStatus> m_heard;

  QString served() const { return m_root->filePath(QStringLiteral("served")); }
  QString drivers() const { return m_root->filePath(QStringLiteral("drivers")); }
  QString url(const QString& path) const { return m_server->baseUrl() + path; }
  void servePackage(const QString& name, const QList<ZipEntry>& entries) {
    testsupport::writeZip(served() + QStringLiteral("/drivers/") + name, entries);
  }
  QList<ZipEntry> ch341() const {
    return {{QStringLiteral("CH341/"), {}},
            {QStringLiteral("CH341/ch341ser.inf"), "[Version]"},
            {QStringLiteral("CH341/setup/SETUP.EXE"), "MZ"},
            {QStringLiteral("readme.txt"), "read me"}};
  }
  void listen() {
    connect(m_service->statusStream(), &DriverStatusStream::status, this,
            [this](DriverStatus status) { m_heard.append(status); });
  }

 private slots:
  void initTestCase() {
    m_server = new FakeServerProcess;
    QVERIFY(m_server->isRunning());
    m_dialog.runChecker = false;
    clock_source::setTimeScale(0.001);
  }
  void cleanupTestCase() { delete m_server; }

  void init() {
    // Services of their own for each case (online).
    testsupport::renewServices();
    ApiClient::instance().updateBaseUrl(m_server->baseUrl());
    m_root = new QTemporaryDir;
    QDir().mkpath(served());
    m_server->reset();
    m_server->files(served());
    m_tools = new RecordingWindowsTools;
    m_tools->driverStoreRun = {0, kListing, {}};
    m_service = new DriverService(*m_tools, ApiConfig::instance());
    m_service->reset();
    QCOMPARE(m_service->initialize(drivers()), QString());
    m_heard.clear();
    listen();
  }
  void cleanup() {
    delete m_service;
    delete m_tools;
    delete m_root;
  }

  void packageNames_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    QTest::newRow("query and two points") << "TX418"
                                          << "http://h/d/Driver.Setup.zip?v=2#top"
                                          << "TX418_Driver.Setup.zip";
    QTest::newRow("segment without point") << "TX418"
                                           << "http://h/d/driver"
                                           << "TX418_driver";
    QTest::newRow("empty URL (apply side)") << "TX418"
                                            << ""
                                            << "TX418.zip";
    QTest::newRow("blank in the code kept") << "MB726 Pro"
                                            << "http://h/a.zip"
                                            << "MB726 Pro_a.zip";
    // A name that needed changes ends in a short hash of the original text.
    QTest::newRow("climbing code") << "../x"
                                   << "http://h/a.zip"
                                   << ".._x_a_100c7892.zip";
    QTest::newRow("encoded separator") << "TX418"
                                       << "http://h/d/..%2Fx.zip"
                                       << "TX418_x.zip";
  }
  void packageNames() {
    QFETCH(QString, code);
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(DriverService::packageName(code, url), expected);
  }

  void packageOfModel_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("taken");
    QTest::newRow("own package") << "TX418_x.zip" << true;
    QTest::newRow("bare code") << "TX418.zip" << true;
    QTest::newRow("upper-case extension") << "TX418_x.ZIP" << true;
    QTest::newRow("another model's") << "TX418N_x.zip" << false;
    QTest::newRow("code inside the name") << "old_TX418_x.zip" << false;
    QTest::newRow("not a zip") << "TX418_x.exe" << false;
  }
  void packageOfModel() {
    QFETCH(QString, fileName);
    QFETCH(bool, taken);
    QCOMPARE(DriverService::isPackageOf(fileName, QStringLiteral("TX418")), taken);
  }

  // The model code comes from the server by id; an id that is no number, or a model without a code, stands for it.
  void driverInfoById_data() {
    QTest::addColumn<QString>("deviceId");
    QTest::addColumn<QString>("modelCode");
    QTest::addColumn<QString>("line");
    QTest::newRow("known model") << "12"
                                 << "QS600"
                                 << "Device ID 12 converted to device model: QS600";
    QTest::newRow("not a number") << "abc"
                                  << "abc"
                                  << "Failed to convert device ID to model: ";
    QTest::newRow("unknown model") << "999999"
                                   << "999999"
                                   << "using device ID as fallback";
  }
  void driverInfoById() {
    QFETCH(QString, deviceId);
    QFETCH(QString, modelCode);
    QFETCH(QString, line);
    DeviceModelViewModel models(*testsupport::services().deviceModelApi);
    testsupport::DiagCapture diag;
    await(m_service->setDriverInfoById(url(QStringLiteral("/drivers/a.zip")), deviceId, &models));
    QCOMPARE(m_service->modelCode(), modelCode);
    QCOMPARE(m_service->driverFileName(), modelCode + QStringLiteral("_a.zip"));
    QVERIFY(diag.contains(line));
  }

  void noDriverModel() {
    testsupport::DiagCapture diag;
    m_service->setDriverInfo(url(QStringLiteral("/drivers/a.zip")), QStringLiteral("TX671"));
    QCOMPARE(await(m_service->checkDriverStatus()), DriverStatus::installed);
    QCOMPARE(m_heard, QList<DriverStatus>{DriverStatus::installed});
    QCOMPARE(await(m_service->checkDriverStatusForConfig(QStringLiteral("TX671"), {})), DriverStatus::installed);
    QVERIFY(diag.contains(QStringLiteral("Device model \"TX671\" is in no-driver-required whitelist")));
    QCOMPARE(allFiles(drivers()), QStringList());
    QVERIFY(m_tools->driverStoreCalls.isEmpty());
    QVERIFY(m_server->requests().empty());

    // Exact and case-sensitive: "tx671" goes through the check.
    m_heard.clear();
    m_service->setDriverInfo(url(QStringLiteral("/drivers/a.zip")), QStringLiteral("tx671"));
    QCOMPARE(await(m_service->checkDriverStatus()), DriverStatus::notInstalled);
    QCOMPARE(m_heard.value(0), DriverStatus::checking);

    m_heard.clear();
    m_service->setDriverInfo(url(QStringLiteral("/drivers/a.zip")), QString());
    QCOMPARE(await(m_service->checkDriverStatus()), DriverStatus::notInstalled);
    QCOMPARE(m_heard, QList<DriverStatus>{DriverStatus::notInstalled});
  }

  void pageCheckDownloadsUnpacksAndDetects_data() {
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("listing");
    QTest::addColumn<DriverStatus>("expected");
    QTest::newRow("listed") << 0 << kListing << DriverStatus::installed;
    QTest::newRow("not listed") << 0 << QByteArray("Original Name: other.inf") << DriverStatus::notInstalled;
    QTest::newRow("pnputil fails") << 1 << kListing << DriverStatus::notInstalled;
  }
  void pageCheckDownloadsUnpacksAndDetects() {
    QFETCH(int, exitCode);
    QFETCH(QByteArray, listing);
    QFETCH(DriverStatus, expected);
    m_tools->driverStoreRun = {exitCode, listing, "access denied"};
    servePackage(QStringLiteral("Driver.Setup.zip"), ch341());
    m_service->setDriverInfo(url(QStringLiteral("/drivers/Driver.Setup.zip?v=2")), QStringLiteral("TX418"));
    QCOMPARE(await(m_service->checkDriverStatus()), expected);
    QCOMPARE(m_heard, (QList<DriverStatus>{DriverStatus::checking, expected}));
    QCOMPARE(allFiles(drivers()),
             (QStringList{"TX418", "TX418/CH341", "TX418/CH341/ch341ser.inf", "TX418/CH341/setup",
                          "TX418/CH341/setup/SETUP.EXE", "TX418/readme.txt", "TX418_Driver.Setup.zip"}));
    QCOMPARE(m_tools->driverStoreCalls, (QList<QStringList>{{"pnputil", "/enum-drivers"}}));
    QCOMPARE(m_server->lastRequest().value("path", ""), "/drivers/Driver.Setup.zip");
  }

  void segmentWithoutPointIsFoundByItsName() {
    servePackage(QStringLiteral("driver"), ch341());
    m_service->setDriverInfo(url(QStringLiteral("/drivers/driver")), QStringLiteral("TX418"));
    QCOMPARE(await(m_service->checkDriverStatus()), DriverStatus::installed);
    QVERIFY(QFileInfo::exists(drivers() + QStringLiteral("/TX418_driver")));
    // The second check finds package and folder and asks the server nothing.
    const size_t before = m_server->requests().size();
    QCOMPARE(await(m_service->checkDriverStatus()), DriverStatus::installed);
    QCOMPARE(m_server->requests().size(), before);
  }

  void notFoundFallsBackToTheModelsOwnLocalPackage() {
    testsupport::writeZip(drivers() + QStringLiteral("/TX418N_x.zip"), ch341());
    m_service->setDriverInfo(url(QStringLiteral("/drivers/missing.zip")), QStringLiteral("TX418"));
    {
      testsupport::DiagCapture diag;
      QCOMPARE(await(m_service->checkDriverStatus()), DriverStatus::notInstalled);
      QVERIFY(diag.contains(QStringLiteral("Download failed: Failed to download driver: 404")));
      QVERIFY(diag.contains(QStringLiteral("本地无匹配设备型号 TX418 的驱动文件且下载失败")));
      QVERIFY(!QFileInfo::exists(drivers() + QStringLiteral("/TX418")));
    }
    testsupport::writeZip(drivers() + QStringLiteral("/TX418_old.zip"), ch341());
    testsupport::DiagCapture diag;
    QCOMPARE(await(m_service->checkDriverStatus()), DriverStatus::installed);
    QVERIFY(diag.contains(QStringLiteral("Found matching driver zip file: ") + drivers() +
                          QStringLiteral("/TX418_old.zip")));
    QCOMPARE(m_service->driverFileName(), QStringLiteral("TX418_old.zip"));
  }

  void offlineWithNothingAtHand() {
    ApiConfig::instance().setOfflineMode(true);
    m_service->setDriverInfo(url(QStringLiteral("/drivers/a.zip")), QStringLiteral("TX418"));
    QCOMPARE(await(m_service->checkDriverStatus()), DriverStatus::notInstalled);
    QCOMPARE(m_heard, (QList<DriverStatus>{DriverStatus::checking, DriverStatus::notInstalled}));
    QCOMPARE(
        await(m_service->checkDriverStatusForConfig(QStringLiteral("TX418"), url(QStringLiteral("/drivers/a.zip")))),
        DriverStatus::notExist);
    QVERIFY(m_server->requests().empty());
    ApiConfig::instance().setOfflineMode(false);
  }

  void applySideOnline() {
    servePackage(QStringLiteral("a.zip"), ch341());
    QCOMPARE(
        await(m_service->checkDriverStatusForConfig(QStringLiteral("TX418"), url(QStringLiteral("/drivers/a.zip")))),
        DriverStatus::installed);
    QVERIFY(QFileInfo(drivers() + QStringLiteral("/TX418/CH341/ch341ser.inf")).isFile());
    QCOMPARE(
        await(m_service->checkDriverStatusForConfig(QStringLiteral("TX418"), url(QStringLiteral("/drivers/b.zip")))),
        DriverStatus::installed);  // the folder is there: detection at once
    QCOMPARE(
        await(m_service->checkDriverStatusForConfig(QStringLiteral("TX500"), url(QStringLiteral("/drivers/none.zip")))),
        DriverStatus::notExist);
    QCOMPARE(await(m_service->checkDriverStatusForConfig(QStringLiteral("TX500"), QString())), DriverStatus::notExist);
    QVERIFY(!QFileInfo::exists(drivers() + QStringLiteral("/TX500_none.zip")));
    QVERIFY(!QFileInfo::exists(drivers() + QStringLiteral("/TX500_none.zip.part")));
  }

  void packageDeletedFolderKept_data() {
    QTest::addColumn<bool>("offline");
    QTest::newRow("online") << false;
    QTest::newRow("offline") << true;
  }
  void packageDeletedFolderKept() {
    QFETCH(bool, offline);
    servePackage(QStringLiteral("a.zip"), ch341());
    m_service->setDriverInfo(url(QStringLiteral("/drivers/a.zip")), QStringLiteral("TX418"));
    QCOMPARE(await(m_service->checkDriverStatus()), DriverStatus::installed);
    QVERIFY(QFile::remove(drivers() + QStringLiteral("/TX418_a.zip")));
    testsupport::writeFile(drivers() + QStringLiteral("/TX418/stale.txt"), "old");
    m_server->reset();
    m_server->files(served());
    ApiConfig::instance().setOfflineMode(offline);
    QCOMPARE(await(m_service->checkDriverStatus()), DriverStatus::installed);
    // Online the package comes afresh and replaces the folder; offline the old folder is detected over.
    QCOMPARE(m_server->requests().size(), offline ? 0u : 1u);
    QCOMPARE(QFileInfo::exists(drivers() + QStringLiteral("/TX418/stale.txt")), offline);
    QCOMPARE(QFileInfo::exists(drivers() + QStringLiteral("/TX418_a.zip")), !offline);
    ApiConfig::instance().setOfflineMode(false);
  }

  void hostilePackageStaysInItsFolder() {
    // A climbing model code and URL segment become plain names inside the drivers folder.
    m_service->setDriverInfo(url(QStringLiteral("/drivers/..%2Fx.zip")), QStringLiteral("../x"));
    QCOMPARE(m_service->driverFileName(), QStringLiteral(".._x_x_90289e2c.zip"));
    QCOMPARE(await(m_service->checkDriverStatus()), DriverStatus::notInstalled);

    servePackage(QStringLiteral("hostile.zip"), {{QStringLiteral("../evil.txt"), "evil"},
                                                 {QStringLiteral("/tmp/korvane_absolute.txt"), "abs"},
                                                 {QStringLiteral("sub/../../evil2.txt"), "evil"},
                                                 {QStringLiteral("link"), "/etc", true},
                                                 {QStringLiteral("drv/ch341ser.inf"), "[Version]"},
                                                 {QStringLiteral("drv/ok.txt"), "ok"}});
    m_service->setDriverInfo(url(QStringLiteral("/drivers/hostile.zip")), QStringLiteral("../x"));
    QCOMPARE(await(m_service->checkDriverStatus()), DriverStatus::installed);
    QCOMPARE(allFiles(drivers()), (QStringList{".._x_d6b96a97", ".._x_d6b96a97/drv", ".._x_d6b96a97/drv/ch341ser.inf",
                                               ".._x_d6b96a97/drv/ok.txt", ".._x_hostile_57f536f5.zip"}));
    QCOMPARE(allFiles(m_root->path()).filter(QStringLiteral("evil")), QStringList());
    QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/korvane_absolute.txt")));
  }

  // Every part of an entry's name becomes a safe file name; an ordinary name is written as it is, and one hostile
  // entry never costs the package its other entries.
  void hostileEntryNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("written");  // "" when the entry is skipped
    const QString a187(187, QLatin1Char('a'));
    QTest::newRow("ordinary") << "USB Driver/ser-2_x64.inf"
                              << "USB Driver/ser-2_x64.inf";
    QTest::newRow("backslashes and a dot part") << "./drv\\x64\\a.sys"
                                                << "drv/x64/a.sys";
    QTest::newRow("zero byte") << QStringLiteral("a") + QChar(0) + QStringLiteral("b.txt") << "a_b_72d70e73.txt";
    QTest::newRow("device name") << "CON"
                                 << "CON_a3dbc4b6";
    QTest::newRow("device name with extension") << "drv/nul.inf"
                                                << "drv/nul_4648b652.inf";
    QTest::newRow("right-to-left override")
        << QStringLiteral("setup") + QChar(0x202E) + QStringLiteral("fdp.exe") << "setup_fdp_2cb7ddbd.exe";
    QTest::newRow("300-byte part") << QString(296, QLatin1Char('a')) + QStringLiteral(".inf")
                                   << a187 + QStringLiteral("_02f26732.inf");
    QTest::newRow("300-byte folder") << QString(300, QLatin1Char('a')) + QStringLiteral("/x.inf")
                                     << a187 + QStringLiteral("aaaa_9835fa6b/x.inf");
    QStringList deep(25, QString(190, QLatin1Char('d')));
    QTest::newRow("path beyond the system's") << deep.join(QLatin1Char('/')) + QStringLiteral("/x.inf") << "";
  }
  void hostileEntryNames() {
    QFETCH(QString, name);
    QFETCH(QString, written);
    const QString zip = m_root->filePath(QStringLiteral("a.zip"));
    testsupport::writeZip(zip, {{name, "hostile"}, {QStringLiteral("ch341ser.inf"), "[Version]"}});
    const QString folder = drivers() + QStringLiteral("/TX418");
    QCOMPARE(await(driver_package::unpack(zip, folder, true)), QString());
    QStringList files;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
         it.hasNext();)
      files << QDir(folder).relativeFilePath(it.next());
    files.removeOne(QStringLiteral("ch341ser.inf"));
    QCOMPARE(files, written.isEmpty() ? QStringList() : QStringList{written});
    if (!written.isEmpty()) QCOMPARE(testsupport::readFile(folder + QLatin1Char('/') + written), QByteArray("hostile"));
    QCOMPARE(testsupport::readFile(folder + QStringLiteral("/ch341ser.inf")), QByteArray("[Version]"));
  }

  // A package that unpacks to more than the limit, by one entry or by all of them, is refused before anything is
  // written, in place or fresh.
  void oversizedPackageIsRefused_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("error");
    const QString tooLarge = QStringLiteral("the package unpacks to more than 268435456 bytes");
    QTest::newRow("one entry over") << 1 << driver_package::kMaxUnpackedBytes + 1 << tooLarge;
    QTest::newRow("three entries over") << 3 << driver_package::kMaxUnpackedBytes / 3 + 1 << tooLarge;
    QTest::newRow("too many entries") << driver_package::kMaxEntries + 1 << qint64(0)
                                      << QStringLiteral("the package holds more than 10000 entries");
  }
  void oversizedPackageIsRefused() {
    QFETCH(int, count);
    QFETCH(qint64, bytes);
    QFETCH(QString, error);
    const QString zip = m_root->filePath(QStringLiteral("bomb.zip"));
    writeZeroZip(zip, count, bytes);
    for (const bool fresh : {true, false}) {
      QCOMPARE(await(driver_package::unpack(zip, drivers() + QStringLiteral("/TX418"), fresh)), error);
      QCOMPARE(allFiles(drivers()), QStringList());
    }
  }

  void fifoInThePackagesPlaceIsNotOpened() {
    testsupport::HangGuard guard;
    const QString zip = drivers() + QStringLiteral("/TX418_a.zip");
    testsupport::makeFifo(zip);
    QCOMPARE(await(driver_package::unpack(zip, drivers() + QStringLiteral("/TX418"), true)),
             QStringLiteral("cannot open zip not a regular file: ") + zip);
  }

  // Unpacking into an existing folder never writes through a link found there; a link in the folder's own place
  // is replaced by the unpacked folder.
  void unpackingNeverWritesThroughALink() {
    const QString outside = m_root->filePath(QStringLiteral("outside"));
    const QString folder = drivers() + QStringLiteral("/TX418");
    testsupport::writeFile(outside + QStringLiteral("/file.inf"), "outside");
    QDir().mkpath(folder);
    QVERIFY(QFile::link(outside, folder + QStringLiteral("/sub")));
    QVERIFY(QFile::link(outside + QStringLiteral("/file.inf"), folder + QStringLiteral("/old.inf")));
    const QString zip = m_root->filePath(QStringLiteral("a.zip"));
    testsupport::writeZip(zip, {{QStringLiteral("sub/evil.inf"), "evil"},
                                {QStringLiteral("sub/"), {}},
                                {QStringLiteral("old.inf"), "evil"},
                                {QStringLiteral("drv/ch341ser.inf"), "[Version]"}});
    testsupport::DiagCapture diag;
    QCOMPARE(await(driver_package::unpack(zip, folder, false)), QString());
    QVERIFY(diag.contains(QStringLiteral("Skipped zip entry through a link: sub/evil.inf")));
    QVERIFY(diag.contains(QStringLiteral("Skipped zip entry through a link: old.inf")));
    QCOMPARE(allFiles(outside), QStringList{"file.inf"});
    QCOMPARE(testsupport::readFile(outside + QStringLiteral("/file.inf")), QByteArray("outside"));
    QCOMPARE(testsupport::readFile(folder + QStringLiteral("/drv/ch341ser.inf")), QByteArray("[Version]"));

    QVERIFY(QDir(folder).removeRecursively());
    QVERIFY(QFile::link(outside, folder));
    QCOMPARE(await(driver_package::unpack(zip, folder, false)), QString());
    QVERIFY(!QFileInfo(folder).isSymLink());
    QCOMPARE(allFiles(outside), QStringList{"file.inf"});
    QCOMPARE(testsupport::readFile(folder + QStringLiteral("/old.inf")), QByteArray("evil"));
  }

  void upperCaseInfFoundByThePageOnly() {
    servePackage(QStringLiteral("a.zip"), {{QStringLiteral("CH341SER.INF"), "[Version]"}});
    m_service->setDriverInfo(url(QStringLiteral("/drivers/a.zip")), QStringLiteral("TX418"));
    QCOMPARE(await(m_service->checkDriverStatus()), DriverStatus::installed);
    QCOMPARE(
        await(m_service->checkDriverStatusForConfig(QStringLiteral("TX418"), url(QStringLiteral("/drivers/a.zip")))),
        DriverStatus::notInstalled);
  }

  void cutDownloadLeavesNothing() {
    servePackage(QStringLiteral("a.zip"), ch341());
    m_server->rule(Json{{"path", "/drivers/a.zip"}, {"cut", true}});
    m_service->setDriverInfo(url(QStringLiteral("/drivers/a.zip")), QStringLiteral("TX418"));
    QCOMPARE(await(m_service->checkDriverStatus()), DriverStatus::notInstalled);
    QCOMPARE(allFiles(drivers()), QStringList());
    m_server->rule(Json{{"path", "/drivers/a.zip"}, {"cut", true}});
    QCOMPARE(
        await(m_service->checkDriverStatusForConfig(QStringLiteral("TX418"), url(QStringLiteral("/drivers/a.zip")))),
        DriverStatus::notExist);
    QCOMPARE(allFiles(drivers()), QStringList());
  }

  void drippingDownloadEndsAtItsDeadline() {
    // A blank every 50 ms keeps the idle time-out away; the download's deadline (shortened) ends it as a failed
    // download: no package, nothing left behind.
    m_server->rule(Json{{"path", "/drivers/a.zip"}, {"dripMs", 50}});
    m_service->setDriverInfo(url(QStringLiteral("/drivers/a.zip")), QStringLiteral("TX418"));
    testsupport::DiagCapture diag;
    QCOMPARE(await(m_service->checkDriverStatus()), DriverStatus::notInstalled);
    QVERIFY(diag.contains(QStringLiteral("Download failed: the download did not end within ")));
    QCOMPARE(allFiles(drivers()), QStringList());
    m_server->rule(Json{{"path", "/drivers/a.zip"}, {"dripMs", 50}});
    QCOMPARE(
        await(m_service->checkDriverStatusForConfig(QStringLiteral("TX418"), url(QStringLiteral("/drivers/a.zip")))),
        DriverStatus::notExist);
    QVERIFY(diag.contains(QStringLiteral("Driver download exception: the download did not end within ")));
    QCOMPARE(allFiles(drivers()), QStringList());
  }

  // A driver address that is not http or https is refused at once, naming it without its password: no local
  // package is read (a FIFO would block for good), copied or unpacked. "<root>" stands for the case's folder.
  void onlyHttpDriverAddressesAreFetched_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("shown");
    QTest::newRow("local package") << "file://<root>/outside/a.zip"
                                   << "file://<root>/outside/a.zip";
    QTest::newRow("FIFO") << "file://<root>/outside/pipe.zip"
                          << "file://<root>/outside/pipe.zip";
    QTest::newRow("bare path") << "<root>/outside/a.zip"
                               << "<root>/outside/a.zip";
    QTest::newRow("user and password") << "ftp://tech:secret@127.0.0.1/drivers/a.zip"
                                       << "ftp://127.0.0.1/drivers/a.zip";
  }
  void onlyHttpDriverAddressesAreFetched() {
    QFETCH(QString, address);
    QFETCH(QString, shown);
    testsupport::HangGuard guard;
    address.replace(QStringLiteral("<root>"), m_root->path());
    shown.replace(QStringLiteral("<root>"), m_root->path());
    testsupport::writeZip(m_root->filePath(QStringLiteral("outside/a.zip")), ch341());
    testsupport::makeFifo(m_root->filePath(QStringLiteral("outside/pipe.zip")));
    const QString refusal = QStringLiteral("not an http or https URL: ") + shown;
    testsupport::DiagCapture diag;
    m_service->setDriverInfo(address, QStringLiteral("TX418"));
    QCOMPARE(await(m_service->checkDriverStatus()), DriverStatus::notInstalled);
    QVERIFY2(diag.contains(QStringLiteral("Download failed: ") + refusal), qPrintable(diag.lines().join('\n')));
    QCOMPARE(await(m_service->checkDriverStatusForConfig(QStringLiteral("TX418"), address)), DriverStatus::notExist);
    QVERIFY2(diag.contains(QStringLiteral("Driver download exception: ") + refusal),
             qPrintable(diag.lines().join('\n')));
    QCOMPARE(allFiles(drivers()), QStringList());
  }

  // A driver address with a user name and password: every line that names it (its settings, the look-up of the
  // model, the download) shows it without them, whatever they hold.
  void credentialsOfTheDriverAddressStayOutOfTheLog_data() {
    QTest::addColumn<QString>("user");
    QTest::newRow("quote") << "drv:Dr'v9";
    QTest::newRow("double quote") << "drv:Dr\"v9";
    QTest::newRow("blank") << "drv:Dr v9";
    QTest::newRow("backslash") << "drv:Dr\\v9";
    QTest::newRow("every one and an @") << "drv:D'r\" v\\@9";
    // Shapes that a log line cannot cut by itself: only the address named through the cutter hides them.
    QTest::newRow("quote in the user name") << "d'rv:Drv9";
    QTest::newRow("blank in the user name") << "d rv:Drv9";
    QTest::newRow("digits, then a quote") << "drv:42'9";
  }
  void credentialsOfTheDriverAddressStayOutOfTheLog() {
    QFETCH(QString, user);
    servePackage(QStringLiteral("Driver.Setup.zip"), ch341());
    const QString shown = url(QStringLiteral("/drivers/Driver.Setup.zip"));
    const QString address = QString(shown).replace(QStringLiteral("http://"), "http://" + user + "@");
    DeviceModelViewModel models(*testsupport::services().deviceModelApi);
    testsupport::DiagCapture diag;
    await(m_service->setDriverInfoById(address, QStringLiteral("12"), &models));
    await(m_service->checkDriverStatus());
    await(m_service->checkDriverStatusForConfig(QStringLiteral("QS600"), address));
    QStringList missing;
    for (const QString& line : {QStringLiteral("Starting device ID to model conversion: deviceId=12, url="),
                                QStringLiteral("Original URL: "), QStringLiteral("Driver URL set to: "),
                                QStringLiteral("Online mode: Attempting to download latest driver from ")}) {
      if (!diag.contains(line + shown)) missing << line + shown;
    }
    QVERIFY2(missing.isEmpty(),
             qPrintable(missing.join('\n') + QStringLiteral("\nnot in:\n") + diag.lines().join('\n')));
    for (const QString& line : diag.lines()) {
      QVERIFY2(!line.contains(QStringLiteral("@127.0.0.1")) && !line.contains(QStringLiteral("v9")) &&
                   !line.contains(QStringLiteral("42'")),
               qPrintable(line));
    }
  }

  // The package and its ".part" are plain files of the drivers folder: a link, FIFO or device at either place is
  // never written through, moved into the package's place or opened, and stays as it was; the download is refused
  // before anything is fetched.
  void packagePlacesHoldOnlyPlainFiles_data() {
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("planted");
    for (const QString& place : {QStringLiteral("TX418_a.zip.part"), QStringLiteral("TX418_a.zip")}) {
      for (const QString& planted : {QStringLiteral("link to a file"), QStringLiteral("link to a FIFO"),
                                     QStringLiteral("FIFO"), QStringLiteral("device")}) {
        QTest::newRow(qPrintable(place + QStringLiteral(", ") + planted)) << place << planted;
      }
    }
  }
  void packagePlacesHoldOnlyPlainFiles() {
    QFETCH(QString, place);
    QFETCH(QString, planted);
    testsupport::HangGuard guard;
    servePackage(QStringLiteral("a.zip"), ch341());
    const QString victim = m_root->filePath(QStringLiteral("outside/victim.zip"));
    const QString pipe = m_root->filePath(QStringLiteral("outside/pipe"));
    testsupport::writeFile(victim, "outside");
    testsupport::makeFifo(pipe);
    const QString at = drivers() + QLatin1Char('/') + place;
    if (planted == QLatin1String("link to a file")) {
      QVERIFY(QFile::link(victim, at));
    } else if (planted == QLatin1String("link to a FIFO")) {
      QVERIFY(QFile::link(pipe, at));
    } else if (planted == QLatin1String("FIFO")) {
      testsupport::makeFifo(at);
    } else {
      testsupport::makeDeviceOrFifo(at);
    }
    const QString before = testsupport::identityOf(at);
    const QString address = url(QStringLiteral("/drivers/a.zip"));
    m_service->setDriverInfo(address, QStringLiteral("TX418"));
    QCOMPARE(await(m_service->checkDriverStatus()), DriverStatus::notInstalled);
    QCOMPARE(await(m_service->checkDriverStatusForConfig(QStringLiteral("TX418"), address)), DriverStatus::notExist);
    QCOMPARE(testsupport::identityOf(at), before);
    QCOMPARE(testsupport::readFile(victim), QByteArray("outside"));
    QCOMPARE(allFiles(drivers()), QStringList{place});
    for (const Json& request : m_server->requests()) QVERIFY(request.value("path", "") != "/drivers/a.zip");
  }

  // Both places are judged again just before the rename: something put at either while the download ran (the
  // server holds its answer meanwhile) is never moved into the package's place nor replaced by it, and the
  // download is refused. The planted ".part" goes with the failed download, as any ".part" does.
  void placesSwappedDuringTheDownload_data() {
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("planted");
    for (const QString& place : {QStringLiteral("TX418_a.zip.part"), QStringLiteral("TX418_a.zip")}) {
      for (const QString& planted : {QStringLiteral("link to a file"), QStringLiteral("FIFO")}) {
        QTest::newRow(qPrintable(place + QStringLiteral(", ") + planted)) << place << planted;
      }
    }
  }
  void placesSwappedDuringTheDownload() {
    QFETCH(QString, place);
    QFETCH(QString, planted);
    testsupport::HangGuard guard;
    servePackage(QStringLiteral("a.zip"), ch341());
    const QString victim = m_root->filePath(QStringLiteral("outside/victim.zip"));
    testsupport::writeFile(victim, "outside");
    const QString address = url(QStringLiteral("/drivers/a.zip"));
    m_server->rule(Json{{"path", "/drivers/a.zip"}, {"hold", true}});
    QCoro::Task<QString> download = m_service->downloadDriverToDriverDir(address, QStringLiteral("TX418"));
    const auto asked = [this] {
      for (const Json& request : m_server->requests()) {
        if (request.value("path", "") == "/drivers/a.zip") return true;
      }
      return false;
    };
    QVERIFY2(QTest::qWaitFor(asked, testsupport::kAwaitTimeoutMs), "the download never reached the server");
    const QString at = drivers() + QLatin1Char('/') + place;
    QFile::remove(at);
    if (planted == QLatin1String("link to a file")) {
      QVERIFY(QFile::link(victim, at));
    } else {
      testsupport::makeFifo(at);
    }
    const QString before = testsupport::identityOf(at);
    QCOMPARE(m_server->release(), 1);
    const QString error = await(std::move(download));
    QVERIFY2(!error.isEmpty(), "the download was taken");
    QCOMPARE(testsupport::readFile(victim), QByteArray("outside"));
    const QString package = drivers() + QStringLiteral("/TX418_a.zip");
    if (place == QLatin1String("TX418_a.zip")) {
      QCOMPARE(testsupport::identityOf(at), before);
      QCOMPARE(allFiles(drivers()), QStringList{place});
    } else {
      QVERIFY2(testsupport::identityOf(package) == QLatin1String("<missing>"),
               qPrintable(QStringLiteral("the package's place holds %1 (the planted .part was %2)")
                              .arg(testsupport::identityOf(package), before)));
      QCOMPARE(allFiles(drivers()), QStringList());
    }
  }

  void corruptPackageLeavesNoFolder() {
    testsupport::writeFile(drivers() + QStringLiteral("/TX418_a.zip"), "not a zip at all");
    m_service->setDriverInfo(url(QStringLiteral("/drivers/a.zip")), QStringLiteral("TX418"));
    testsupport::DiagCapture diag;
    QCOMPARE(await(m_service->checkDriverStatus()), DriverStatus::notInstalled);
    QVERIFY(diag.contains(QStringLiteral("Error extracting zip file: ")));
    QCOMPARE(allFiles(drivers()), QStringList{"TX418_a.zip"});
  }

  void installStartsTheFirstInstallerDepthFirst() {
    servePackage(QStringLiteral("a.zip"), {{QStringLiteral("a/b/second.exe"), "MZ"},
                                           {QStringLiteral("a/a/first.exe"), "MZ"},
                                           {QStringLiteral("z.exe"), "MZ"},
                                           {QStringLiteral("a/drv.inf"), "[Version]"}});
    m_tools->driverStoreRun = {0, "Original Name: drv.inf", {}};
    m_service->setDriverInfo(url(QStringLiteral("/drivers/a.zip")), QStringLiteral("TX418"));
    QVERIFY(await(m_service->installDriver()));
    QCOMPARE(m_heard, (QList<DriverStatus>{DriverStatus::checking, DriverStatus::installed}));
    const QString installer = drivers() + QStringLiteral("/TX418/a/a/first.exe");
    QCOMPARE(m_tools->verified, QStringList{installer});
    QCOMPARE(m_tools->started, QStringList{installer});
    QCOMPARE(m_tools->driverStoreCalls, (QList<QStringList>{{"pnputil", "/enum-drivers"}}));
    // The apply side starts from the unpacked folder and does not detect.
    m_tools->driverStoreCalls.clear();
    QVERIFY(await(m_service->installDriverForConfig(QStringLiteral("TX418"))));
    QCOMPARE(m_tools->started.size(), 2);
    QVERIFY(m_tools->driverStoreCalls.isEmpty());
    QVERIFY(!await(m_service->installDriverForConfig(QStringLiteral("TX999"))));
  }

  void installRefusals_data() {
    QTest::addColumn<bool>("signatureValid");
    QTest::addColumn<int>("completionCode");
    QTest::addColumn<int>("startedCount");
    QTest::addColumn<QString>("line");
    QTest::newRow("signature not valid") << false << 0 << 0
                                         << "Error installing driver: Installer signature not valid: ";
    QTest::newRow("elevation refused") << true << 1223 << 1 << "Launcher process exited with code: 1223";
  }
  void installRefusals() {
    QFETCH(bool, signatureValid);
    QFETCH(int, completionCode);
    QFETCH(int, startedCount);
    QFETCH(QString, line);
    servePackage(QStringLiteral("a.zip"), ch341());
    m_tools->signature = {signatureValid, QStringLiteral("untrusted root")};
    m_tools->completionCode = completionCode;
    m_tools->driverStoreRun = {0, "nothing installed", {}};
    m_service->setDriverInfo(url(QStringLiteral("/drivers/a.zip")), QStringLiteral("TX418"));
    testsupport::DiagCapture diag;
    QVERIFY(!await(m_service->installDriver()));
    QCOMPARE(m_heard, (QList<DriverStatus>{DriverStatus::checking, DriverStatus::notInstalled}));
    QCOMPARE(m_tools->started.size(), startedCount);
    QVERIFY(diag.contains(line));
  }

  // Waits run in 1 s steps while the launch has not completed (at most 30), then 10 s, then 1 s; here 1 s is 20 ms.
  // Coarse timers may fire a little early, so the lower bounds allow 10 %.
  void waitsAfterTheLaunch_data() {
    QTest::addColumn<int>("completionDelayMs");
    QTest::addColumn<int>("steps");
    QTest::newRow("completes after 3 steps") << 50 << 3 + 10 + 1;
    QTest::newRow("never completes") << -1 << 30 + 10 + 1;
  }
  void waitsAfterTheLaunch() {
    QFETCH(int, completionDelayMs);
    QFETCH(int, steps);
    clock_source::setTimeScale(0.02);
    testsupport::writeFile(drivers() + QStringLiteral("/TX418/setup.exe"), "MZ");
    m_tools->completionDelayMs = completionDelayMs;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(await(m_service->installDriverForConfig(QStringLiteral("TX418"))));
    const qint64 elapsed = timer.elapsed();
    clock_source::setTimeScale(0.001);
    QVERIFY2(elapsed >= steps * 20 * 9 / 10, qPrintable(QString::number(elapsed)));
  }

  // A completed launch ends the one-second steps early: run beside one that never completes, it ends first.
  void completedLaunchEndsTheStepsEarly() {
    clock_source::setTimeScale(0.02);
    testsupport::writeFile(drivers() + QStringLiteral("/TX418/setup.exe"), "MZ");
    m_tools->completionDelayMs = 50;
    RecordingWindowsTools neverTools;
    neverTools.driverStoreRun = m_tools->driverStoreRun;
    neverTools.completionDelayMs = -1;
    DriverService never(neverTools, ApiConfig::instance());
    never.reset();
    QCOMPARE(never.initialize(drivers()), QString());
    QStringList ended;
    auto completing = noteEnd(m_service->installDriverForConfig(QStringLiteral("TX418")), &ended, "completed");
    auto waiting = noteEnd(never.installDriverForConfig(QStringLiteral("TX418")), &ended, "never completed");
    await(std::move(completing));
    await(std::move(waiting));
    clock_source::setTimeScale(0.001);
    QCOMPARE(ended, (QStringList{"completed", "never completed"}));
  }

  void disposeEndsTheStream() {
    m_service->dispose();
    testsupport::DiagCapture diag;
    m_service->setDriverInfo(url(QStringLiteral("/drivers/a.zip")), QString());
    await(m_service->checkDriverStatus());
    QVERIFY(diag.contains(QStringLiteral("Warning: Attempted to emit status on closed controller. Reinitializing...")));
    QVERIFY(m_heard.isEmpty());
    listen();
    m_service->reset();
    await(m_service->checkDriverStatus());
    QVERIFY(m_heard.isEmpty());
  }

  void withoutADriverStore() {
    LinuxWindowsTools linux;
    DriverService service(linux, ApiConfig::instance());
    service.initialize(drivers());
    testsupport::DiagCapture diag;
    service.setDriverInfo(url(QStringLiteral("/drivers/a.zip")), QStringLiteral("TX418"));
    QCOMPARE(await(service.checkDriverStatus()), DriverStatus::installed);
    QCOMPARE(await(service.checkDriverStatusForConfig(QStringLiteral("TX418"), url(QStringLiteral("/a.zip")))),
             DriverStatus::installed);
    QVERIFY(diag.contains(QStringLiteral("no driver store on this platform")));
    QCOMPARE(allFiles(drivers()), QStringList());
    service.setDriverInfo(QString(), QStringLiteral("TX418"));  // a model without driver addresses too
    QCOMPARE(await(service.checkDriverStatus()), DriverStatus::installed);
    service.setDriverInfo(url(QStringLiteral("/drivers/a.zip")), QStringLiteral("TX418"));
    QVERIFY(!await(service.installDriver()));
    QVERIFY(diag.contains(QStringLiteral("Error installing driver: not supported on this platform")));
    QCOMPARE(linux.startElevated(QStringLiteral("/x.exe"), {}), QStringLiteral("not supported on this platform"));
  }
};

KORVANE_TEST_MAIN(TestDriverService)
#include "test_driver_service.moc"
