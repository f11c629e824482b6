#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "core/api/api_client.h"
#include "core/api/api_config.h"
#include "core/api/cache_offline/offline_cache_service.h"
#include "core/api/fake_server_process.h"
#include "core/api/image_cache_manager.h"
#include "core/api/json_file_download.h"
#include "core/api/language_provider.h"
#include "core/app/preferences.h"
#include "core/calculator/calc_files.h"
#include "core/calculator/calculation_record_service.h"
#include "core/calculator/config_service.h"
#include "core/calculator/translation_service.h"
#include "core/calculator/xlsx_workbook.h"
#include "core/config/config_manager.h"
#include "core/connection/device_connection_history_provider.h"
#include "core/debug/command_provider.h"
#include "core/debug/log_history_service.h"
#include "core/util/clock.h"
#include "support/await_task.h"
#include "support/console_capture.h"
#include "support/harness.h"
#include "support/test_files.h"

// Every file the tool saves, with a link in its place to a device or to a missing file in another folder: the
// tool may run as root, where a save that followed the link renamed its file over the zero device.
namespace {

QString working(const QString& relative) { return QDir::current().absoluteFilePath(relative); }

QString documents() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

// The configuration server of the writers that save what it sends.
FakeServerProcess* g_server = nullptr;

void goOnline() {
  ApiConfig::instance().setOfflineMode(false);
  ApiClient::instance().updateBaseUrl(g_server->baseUrl());
}

const QString kImageUrl = QStringLiteral("http://127.0.0.1:9/models/lk.png");

CalculationRecord record() {
  CalculationRecord record;
  record.id = QStringLiteral("1797327005123");
  record.deviceName = QStringLiteral("GT-100");
  record.modeName = QStringLiteral("Periodic");
  record.timestamp = QDateTime(QDate(2026, 12, 15), QTime(10, 0));
  record.inputValues = Json::object({{"batteryCapacity", "5000"}});
  record.results = Json::object({{"days", Json::object({{"value", 3.5}, {"displayValue", "4"}, {"unit", "days"}})}});
  return record;
}

// A file the tool saves: where, what makes the tool save it (its returned failure, "" when it returns none), and
// what it does with a link there to a device, and to a missing file in another folder.
enum class OnLink {
  refuses,      // the save is refused with the reason
  setsAside,    // the file reads as unreadable and is set aside (the link moves, as a link), then written anew
  leavesAlone,  // an existing file is never replaced: it is read (refused) and nothing is written
  passesBy      // a new file that is never written over anything: it takes the next free name beside the link
};
struct Writer {
  const char* name;
  QString (*path)();
  QString (*save)();
  OnLink toDevice;
  OnLink toMissing;
};

const Writer kWriters[] = {
    {"preferences", [] { return working(QStringLiteral("prefs/preferences.json")); },
     [] {
       Preferences& preferences = Preferences::instance();
       const QString before = preferences.filePath();
       preferences.setFilePath(working(QStringLiteral("prefs/preferences.json")));
       preferences.setBool(QStringLiteral("saved"), true);
       const QString error = preferences.lastError();
       preferences.setFilePath(before);
       return error;
     },
     OnLink::setsAside, OnLink::setsAside},
    {"language file", [] { return working(QStringLiteral("assets/lang/zh.json")); },
     [] {
       goOnline();
       LanguageProvider provider(testsupport::services());
       testsupport::await(provider.setLanguage(QStringLiteral("zh")));
       return QString();
     },
     OnLink::refuses, OnLink::refuses},
    {"downloaded default file", [] { return working(QStringLiteral("configs/default.json")); },
     [] {
       testsupport::writeFile(QStringLiteral("served/default.json"), R"({"meta":{},"commands":[]})");
       g_server->files(working(QStringLiteral("served")));
       return testsupport::await(downloadJsonFile(g_server->baseUrl() + QStringLiteral("/default.json"),
                                                  working(QStringLiteral("configs/default.json")), JsonShape::Object));
     },
     OnLink::refuses, OnLink::refuses},
    {"image cache map", [] { return working(QStringLiteral("imageCache/image_cache_map.json")); },
     [] {
       ImageCacheManager& images = ImageCacheManager::instance();
       testsupport::await(images.init());
       // An image already in the cache: taking it records it in the map.
       testsupport::writeFile(QStringLiteral("imageCache/") + ImageCacheManager::imageFileName(kImageUrl, QString()),
                              testsupport::noisePicture(QSize(4, 4), QImage::Format_RGB32, "PNG", 1));
       testsupport::await(images.getImagePath(kImageUrl));
       return QString();
     },
     OnLink::refuses, OnLink::refuses},
    {"calculation records", [] { return calc_files::localPath(QStringLiteral("data/calculation_records.json")); },
     [] {
       testsupport::await(CalculationRecordService::getInstance().saveRecord(record()));
       return QString();
     },
     OnLink::setsAside, OnLink::refuses},
    {"calculator language file", [] { return calc_files::localPath(QStringLiteral("lang/deviceCalculation_en.json")); },
     [] {
       TranslationService::instance().loadTranslations(QStringLiteral("en"));
       return QString();
     },
     OnLink::refuses, OnLink::refuses},
    {"calculator configuration", [] { return calc_files::localPath(QStringLiteral("config.json")); },
     [] { return ConfigService().loadDevices().error; }, OnLink::leavesAlone, OnLink::refuses},
    {"saved device log", [] { return working(QStringLiteral("DeviceLogs/2026-12-15/86_20261215100000.js")); },
     [] {
       LogHistoryService::saveLogToFile(QStringLiteral("[10:00:00.000]   [SEND] VERSION"), QStringLiteral("86"));
       return QString();
     },
     OnLink::passesBy, OnLink::passesBy},
    {"command store", [] { return working(QStringLiteral("korvane_configs/LK/B1_custom_commands.json")); },
     [] {
       ConfigManager& manager = ConfigManager::instance();
       manager.setCurrentDeviceImei(QStringLiteral("B1"));
       testsupport::await(manager.setCurrentDeviceModel(QStringLiteral("LK")));
       CommandConfig command;
       command.name = QStringLiteral("status");
       command.command = QStringLiteral("STATUS#");
       return testsupport::await(manager.addCustomCommand(command));
     },
     OnLink::refuses, OnLink::refuses},
    {"debug console commands", [] { return documents() + QStringLiteral("/config_dev1.json"); },
     [] {
       Preferences::instance().setString(QStringLiteral("lastDeviceId"), QStringLiteral("dev1"));
       CommandProvider provider(Preferences::instance());
       testsupport::await(provider.init());
       return QString();
     },
     OnLink::leavesAlone, OnLink::refuses},
    {"connection history", [] { return working(QStringLiteral("history/device_connection_history.json")); },
     [] {
       DeviceConnectionHistoryProvider provider(working(QStringLiteral("history")));
       provider.initialize();
       DeviceConnectionHistory entry;
       entry.deviceId = QStringLiteral("12");
       entry.deviceName = QStringLiteral("M12");
       entry.portName = QStringLiteral("/dev/ttyUSB0");
       entry.baudRate = 115200;
       entry.lastConnectedTime = QDateTime(QDate(2026, 12, 15), QTime(10, 0));
       provider.saveDeviceConnection(entry);
       return QString();
     },
     OnLink::refuses, OnLink::refuses},
    {"offline cache", [] { return OfflineCacheService::instance().cacheFile(QStringLiteral("/models/list")); },
     [] { return OfflineCacheService::instance().saveResponse(QStringLiteral("/models/list"), R"({"code":0})"); },
     OnLink::refuses, OnLink::refuses},
    {"workbook", [] { return working(QStringLiteral("export/records.xlsx")); },
     [] {
       QString error;
       xlsx_workbook::write(working(QStringLiteral("export/records.xlsx")), {{QStringLiteral("Records"), {{"1"}}}},
                            &error);
       return error;
     },
     OnLink::refuses, OnLink::refuses},
};

// What lies in the folder outside, by name, with its identity.
QMap<QString, QString> outside() {
  QMap<QString, QString> entries;
  const QDir folder(working(QStringLiteral("outside")));
  for (const QString& name : folder.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
    entries.insert(name, testsupport::identityOf(folder.filePath(name)));
  }
  return entries;
}

}  // namespace

class TestSavesThroughLinks : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    QVERIFY(m_server.isRunning());
    g_server = &m_server;
    clock_source::setNowFunction([] { return QDateTime(QDate(2026, 12, 15), QTime(10, 0)); });
    ApiConfig::instance().setOfflineMode(true);
  }
  void cleanupTestCase() {
    clock_source::setNowFunction({});
    g_server = nullptr;
  }

  void init() {
    // Each case a start of its own, in a working folder without the files of the case before.
    for (const char* folder : {"prefs", "assets", "configs", "served", "imageCache", "CalcConfig", "DeviceLogs",
                               "korvane_configs", "history", "dataCache", "export"}) {
      QDir(working(QString::fromLatin1(folder))).removeRecursively();
    }
    QDir(documents()).removeRecursively();
    // A device node of its own too: a save that went through the link of the case before cannot leave a regular
    // file in its place for this one.
    QDir(working(QStringLiteral("outside"))).removeRecursively();
    m_device = testsupport::makeDeviceOrFifo(working(QStringLiteral("outside/zero")));
    testsupport::renewServices();
    ApiConfig::instance().setOfflineMode(true);
  }

  // The device stays what it was, and nothing of the save (no temporary file, no new file) appears beside it or
  // beside the missing file. The tool says why it refused (or sets the unreadable link aside and saves anew).
  void aSaveNeverGoesThroughALinkToWhatIsNotAFile_data() {
    QTest::addColumn<int>("writer");
    QTest::addColumn<QString>("target");
    for (int i = 0; i < int(std::size(kWriters)); ++i) {
      QTest::addRow("%s, link to a device", kWriters[i].name) << i << QStringLiteral("zero");
      QTest::addRow("%s, link to a missing file elsewhere", kWriters[i].name) << i << QStringLiteral("missing.json");
    }
  }
  void aSaveNeverGoesThroughALinkToWhatIsNotAFile() {
    QFETCH(int, writer);
    QFETCH(QString, target);
    const Writer& w = kWriters[writer];
    const QString path = w.path();
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QVERIFY(QFile::link(working(QStringLiteral("outside/") + target), path));
    const QMap<QString, QString> before = outside();

    QString said;
    {
      testsupport::HangGuard guard;
      testsupport::DiagCapture diag;
      testsupport::ConsoleCapture console;
      said = w.save();
      said += diag.lines().join(QLatin1Char('\n')) + console.text();
    }

    QCOMPARE(outside(), before);
    const QString refusal = target == QLatin1String("zero")
                                ? QStringLiteral("a link to ") + m_device + QStringLiteral(" (")
                                : QStringLiteral("a link to a missing file outside its folder (");
    const OnLink outcome = target == QLatin1String("zero") ? w.toDevice : w.toMissing;
    if (outcome == OnLink::passesBy) {
      QVERIFY(QFileInfo(path).isSymLink());
      const QString beside = QFileInfo(path).path() + QLatin1Char('/') + QFileInfo(path).completeBaseName() +
                             QStringLiteral("(1).") + QFileInfo(path).suffix();
      QVERIFY2(QFileInfo(beside).isFile() && !QFileInfo(beside).isSymLink(), qPrintable(beside));
    } else if (outcome == OnLink::setsAside) {
      QVERIFY(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
    } else if (outcome == OnLink::leavesAlone) {
      QVERIFY(QFileInfo(path).isSymLink());
    } else {
      QVERIFY2(said.contains(refusal + working(QStringLiteral("outside/")) + target + QStringLiteral("): ") + path),
               qPrintable(said));
    }
  }

 private:
  FakeServerProcess m_server;
  QString m_device;
};

KORVANE_TEST_MAIN(TestSavesThroughLinks)
#include "test_saves_through_links.moc"
