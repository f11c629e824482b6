#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <memory>

#include "core/app/app_services.h"
#include "core/app/preferences.h"
#include "core/app/window_host_client.h"
#include "core/calculator/calculation_record_service.h"
#include "core/calculator/device_calculator_page_state.h"
#include "core/calculator/options_service.h"
#include "core/calculator/translation_service.h"
#include "core/startup/app_initializer.h"
#include "core/update/update_config_manager.h"
#include "core/update/update_view_model.h"
#include "core/util/clock.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/recording_windows_tools.h"
#include "support/test_files.h"

namespace {

// One device, one mode, one result: r = a * 2.
const char* const kKeptConfig = R"([{"name": "D", "modes": [{"name": "M", "constants": {},
  "ui": [{"id": "a", "type": "input", "order": 1, "variables": ["a"], "config": {"labelKey": "A", "default": 5}}],
  "formulas": {"r": [{"expression": "a * 2"}]}}]}])";

// What the record window lists: the same file, read afresh.
int listed() { return CalculationRecordService::instance().getRecords().size(); }

}  // namespace

// The calculation records against the moves of the calculator's folder (the update settings' opening and the main
// window's start), and a record that cannot be saved.
class TestRecordsKept : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { clock_source::setTimeScale(0.001); }

  void init() {
    for (const char* folder : {"CalcConfig", "CalcConfigBackup"}) QDir(QString::fromLatin1(folder)).removeRecursively();
    testsupport::renewServices();
    // The update check fails at once; the folder's move has run before it.
    Preferences::instance().setString(QStringLiteral("update_feed_url"), testsupport::refusedUrl());
    testsupport::writeFile(QStringLiteral("CalcConfig/config.json"), kKeptConfig);
  }

  // A calculator window stays open while the update settings open twice, then the tool starts again: every record
  // stays listed and every calculation is recorded.
  void recordsSurviveTheUpdateSettingsAndARestart() {
    auto calculator = std::make_unique<DeviceCalculatorPageState>(
        TranslationService::instance(), OptionsService::instance(), CalculationRecordService::instance(),
        WindowHostClient::instance(), QStringLiteral("en"));
    calculator->_initializeServices();
    QSignalSpy failed(calculator.get(), &DeviceCalculatorPageState::calculationFailed);
    testsupport::await(calculator->_calculateResults());
    QCOMPARE(listed(), 1);

    for (int opening = 1; opening <= 2; ++opening) {
      openUpdateSettings();
      QVERIFY(!QFile::exists(QStringLiteral("CalcConfig/config.json")));  // the configuration was moved aside
      QCOMPARE(listed(), opening);
      testsupport::await(calculator->_calculateResults());
      QCOMPARE(failed.count(), 0);
      QCOMPARE(listed(), opening + 1);
    }
    QCOMPARE(CalculationRecordService::instance().getRecords().first().results["r"]["value"].get<double>(), 10.0);
    calculator.reset();

    // A restart: fresh services, the main window's start-up, a new calculator window.
    testsupport::renewServices();
    testsupport::await(AppInitializer::initializeAll());
    QCOMPARE(CalculationRecordService::getInstance().getRecords().size(), 3);
    testsupport::writeFile(QStringLiteral("CalcConfig/config.json"), kKeptConfig);
    DeviceCalculatorPageState again(TranslationService::instance(), OptionsService::instance(),
                                    CalculationRecordService::instance(), WindowHostClient::instance(),
                                    QStringLiteral("en"));
    again._initializeServices();
    testsupport::await(again._calculateResults());
    QCOMPARE(listed(), 4);
    // The backup holds the records of the last move too.
    QCOMPARE(testsupport::readFile(QStringLiteral("CalcConfigBackup/data/calculation_records.json")).count("\"id\""),
             3);
  }

  // A save that cannot be made is said to the technician; the result stays on the cards.
  void failedSaveIsReported() {
    DeviceCalculatorPageState calculator(TranslationService::instance(), OptionsService::instance(),
                                         CalculationRecordService::instance(), WindowHostClient::instance(),
                                         QStringLiteral("en"));
    calculator._initializeServices();
    CalculationRecordService::getInstance();
    QVERIFY(QDir(QStringLiteral("CalcConfig")).removeRecursively());
    QSignalSpy failed(&calculator, &DeviceCalculatorPageState::calculationFailed);
    testsupport::await(calculator._calculateResults());
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().at(0).toString(), QStringLiteral("This calculation was not recorded"));
    QCOMPARE(calculator.results().first().displayValue(), QStringLiteral("10.00"));
  }

  // A save made while a move has the records' folder away waits for it to come back.
  void saveWaitsForTheFolderOfAMove() {
    CalculationRecordService& records = CalculationRecordService::getInstance();
    QVERIFY(QDir().rename(QStringLiteral("CalcConfig"), QStringLiteral("moving")));
    CalculationRecord record;
    record.id = QStringLiteral("1");
    record.deviceName = QStringLiteral("D");
    record.modeName = QStringLiteral("M");
    record.timestamp = QDateTime::currentDateTime();
    record.inputValues = Json::object();
    record.results = Json::object();
    QCoro::Task<bool> save = records.saveRecord(record);
    QVERIFY(QDir().rename(QStringLiteral("moving"), QStringLiteral("CalcConfig")));
    QVERIFY(testsupport::await(std::move(save)));
    QCOMPARE(listed(), 1);
  }

 private:
  void openUpdateSettings() {
    RecordingWindowsTools tools;
    UpdateViewModel model(*testsupport::services().updateConfig, tools);
    QSignalSpy loaded(&model, &UpdateViewModel::loadFinished);
    QVERIFY(loaded.wait(testsupport::kAwaitTimeoutMs));
  }
};

KORVANE_TEST_MAIN(TestRecordsKept)
#include "test_records_kept.moc"
