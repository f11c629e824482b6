// A configuration page against the real simulator and fake server: the device's values into the form and the
// command store, change tracking against them, and the apply through the progress dialog.
#include <QFile>

#include "config_page_fixture.h"
#include "core/config/base_config_page_state.h"
#include "core/runner/command_execution_controller.h"
#include "core/runner/command_progress_dialog_manager.h"
#include "core/runner/command_progress_dialog_state.h"
#include "core/runner/command_progress_presenter.h"
#include "core/runner/reply_map.h"
#include "support/simulated_links.h"

namespace {

// Holds the dialogs the runner opens; a test closes one as the technician would.
class HoldingPresenter : public CommandProgressPresenter {
 public:
  bool open(QObject*, CommandProgressDialogState* state) override {
    state->setParent(&holder);
    QObject::connect(state, &CommandProgressDialogState::routeClosed, state, &QObject::deleteLater);
    dialogs << state;
    return true;
  }
  QObject holder;
  QList<QPointer<CommandProgressDialogState>> dialogs;
};

const QString kModel = QStringLiteral("Kqs600-Lite");
const QString kImei = QStringLiteral("864000000000410");

}  // namespace

class TestConfigApply : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    QVERIFY(m_world.setUp());
    CommandProgressDialogManager::instance().setPresenter(&m_presenter);
    connect(&m_world.toasts, &ToastNotificationManager::toastCreated, this, [this](const QString& identity) {
      for (const ToastNotificationManager::Shown& shown : m_world.toasts.shown()) {
        if (shown.identity == identity) m_toasts << shown.data.message();
      }
    });
    connect(&m_world.flags, &CommonFlagProvider::changed, this, [this] {
      const bool completed = m_world.flags.isConfigItemCompleted();
      if (completed && !m_pulseUp) ++m_pulses;
      m_pulseUp = completed;
    });
  }
  void cleanupTestCase() {
    CommandProgressDialogManager::instance().setPresenter(nullptr);
    m_world.tearDown();
  }

  void init() {
    CommandExecutionController::instance().applyStandardConfig();
    m_links = std::make_unique<testsupport::SimulatedLinks>(QStringLiteral("tests/fixtures/device/config_page.json"));
    QVERIFY(m_links->start());
    QVERIFY(m_links->setUpSerial());
    m_world.device.setCurrentDevice(ConfigPageFixture::deviceOf(kModel));
    m_world.flags.resetConfigFlags();
    ConfigManager& store = ConfigManager::instance();
    testsupport::await(store.setCurrentDeviceModel(kModel));
    store.setCurrentDeviceImei(kImei);
    store.removeAllLocalConfigCommands();
    m_toasts.clear();
    m_pulses = 0;
  }

  void cleanup() {
    QTRY_VERIFY(!CommandExecutionController::instance().isExecuting());
    ReplyMap::instance().clear();
    m_links.reset();
  }

  // The first show reads GPS? from the device: the form shows the switch on and 30, and the store of
  // (model, IMEI) holds the instruction's configuration command; one pulse.
  void deviceValuesReachFormAndStore() {
    BaseConfigPageState page(m_world.root, QStringLiteral("Positioning"), 5);
    page.start();
    QTRY_VERIFY_WITH_TIMEOUT(!page.formValues().empty(), 10000);
    QTRY_COMPARE(m_pulses, 1);
    QCOMPARE(page.formValues().value("301", ""), "true");
    QCOMPARE(page.formValues().value("302", ""), "30");
    QCOMPARE(itemValue(page, "cmd_57_301"), QStringLiteral("true"));
    QCOMPARE(itemValue(page, "cmd_57_302"), QStringLiteral("30"));
    const Json stored = storedCommands();
    const Json gps = entry(stored, "cmd_57");
    QCOMPARE(json::stringOr(gps, "command"), QStringLiteral("GPS,ON,30#"));
    QCOMPARE(json::stringOr(gps, "description"), QStringLiteral("cmd_57 auto generated"));
    QCOMPARE(json::stringOr(gps, "name"), QStringLiteral("cmd_57"));
    QVERIFY(gps.value("isConfigCommand", false));
    const qsizetype count = stored.size();

    // A second read updates that entry in place.
    QVERIFY(testsupport::await(CommunicationManager::instance().sendCommand(QStringLiteral("GPS,OFF,5"), "*QS,", "#")));
    QCOMPARE(m_links->sim().control(QStringLiteral("parameter GPS"), QStringLiteral("parameter")), QStringLiteral("parameter OFF,5"));
    testsupport::await(page.queryDeviceConfig(true));
    QTRY_COMPARE(m_pulses, 2);
    const Json again = storedCommands();
    QCOMPARE(again.size(), count);
    QCOMPARE(json::stringOr(entry(again, "cmd_57"), "command"), QStringLiteral("GPS,OFF#"));
  }

 private:
  static QString itemValue(const BaseConfigPageState& page, const QString& id) {
    for (const ConfigSection& section : *page.sections()) {
      for (const ConfigItem& item : section.items) {
        if (item.id == id) return item.value;
      }
    }
    return QStringLiteral("<none>");
  }
  static Json storedCommands() {
    QFile file(ConfigManager::instance().configFilePath());
    return file.open(QIODevice::ReadOnly) ? json::parse(file.readAll()) : Json::array();
  }
  static Json entry(const Json& list, const char* key) {
    for (const Json& command : list) {
      if (command.value("commandKey", Json()) == key) return command;
    }
    return Json::object();
  }

  ConfigPageFixture m_world;
  HoldingPresenter m_presenter;
  std::unique_ptr<testsupport::SimulatedLinks> m_links;
  QStringList m_toasts;
  int m_pulses = 0;
  bool m_pulseUp = false;
};

KORVANE_TEST_MAIN(TestConfigApply)
#include "test_config_apply.moc"
