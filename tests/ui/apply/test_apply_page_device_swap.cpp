// The apply page in the work window when the device on its port is swapped while its run writes to it: against
// the device simulator, with its replies whole, in pieces and late.
#include <QDir>
#include <QLabel>

#include "core/api/api_config.h"
#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/linux_windows_tools.h"
#include "core/app/toast_notification_manager.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/connection/driver_service.h"
#include "core/util/clock.h"
#include "core/util/json.h"
#include "existing_paths_enumerator.h"
#include "support/apply_page_host.h"
#include "support/device_simulator_process.h"
#include "support/harness.h"
#include "support/test_files.h"
#include "support/toast_log.h"
#include "ui/apply/config_record_row.h"
#include "ui/apply/configuarion_apply_page.h"
#include "ui/apply/reconfigure_confirm_dialog.h"
#include "ui/kit/common_button.h"
#include "ui/runner/command_progress_dialog.h"

class TestApplyPageDeviceSwap : public QObject, public testsupport::ApplyPageHost {
  Q_OBJECT

  static ConfigurationFilePtr tx950File() {
    auto made = std::make_shared<ConfigurationFile>();
    made->modelCode = QStringLiteral("TX950");
    made->name = QStringLiteral("fleet A");
    made->path = QStringLiteral("temp/configs/fleet A.json");
    return made;
  }

 private slots:
  void initTestCase() { QVERIFY(startHost({QStringLiteral("en")})); }
  void init() { beginCase(); }
  void cleanup() { endCase(); }

  // While the run writes to a device, another one comes on the same port (the port lost and back during the run),
  // with the replies whole, in pieces or 1.5 s late. The device whose run was cut keeps its failed row; the one now
  // on the port is checked and configured without a press (the same device back is asked about again, another
  // model refused), and after an unplug the next device is configured too: the page never stops listening.
  void deviceSwappedDuringItsRun_data() {
    QTest::addColumn<QString>("control");    // how the simulator replies: "" whole, or its control line
    QTest::addColumn<QString>("swappedIn");  // "imei": another device; "same": the device again; "model": another model
    QTest::newRow("another device, replies whole") << ""
                                                   << "imei";
    QTest::newRow("another device, replies in pieces") << "pieces 3 60"
                                                       << "imei";
    QTest::newRow("another device, replies 1.5 s late") << "delay 1500"
                                                        << "imei";
    QTest::newRow("the same device again, replies 1.5 s late") << "delay 1500"
                                                               << "same";
    QTest::newRow("another model, replies 1.5 s late") << "delay 1500"
                                                       << "model";
  }
  void deviceSwappedDuringItsRun() {
    QFETCH(QString, control);
    QFETCH(QString, swappedIn);
    // The checks' own waits at their real length when the replies take their time.
    clock_source::setTimeScale(control.isEmpty() ? 0.2 : 1.0);
    ToastNotificationManager toastStack;
    testsupport::ToastLog toasts(toastStack);
    const Screen screen(&m_root, &toastStack);
    const auto restore = qScopeGuard([] { clock_source::setTimeScale(1.0); });
    const QString first = QStringLiteral("861234567890950");
    const QString second = QStringLiteral("861234567890502");
    const QString third = QStringLiteral("861234567890503");
    testsupport::DeviceSimulatorProcess sim(QStringLiteral("tests/fixtures/device/apply_tx950.json"));
    QVERIFY(sim.start());
    if (!control.isEmpty()) QVERIFY(sim.control(control, QStringLiteral("ok")).startsWith(QStringLiteral("ok")));
    // The first run waits on a command the device never answers: the swap comes while it runs.
    ConfigurationFilePtr chosen = tx950File();
    const Json waitThenTimer = Json::array({{{"name", "Wait"},
                                             {"command", "NOANSWER"},
                                             {"commandKey", "wait"},
                                             {"isConfigCommand", true},
                                             {"isNeedResponse", true},
                                             {"executeFlags", Json::array({"OK"})}},
                                            {{"name", "Timer"},
                                             {"command", "TIMER,30"},
                                             {"commandKey", "timer"},
                                             {"isConfigCommand", true},
                                             {"isNeedResponse", true},
                                             {"executeFlags", Json::array({"OK"})}}});
    testsupport::writeFile(chosen->path, json::dumpIndented(Json{{"commands", waitThenTimer}}));
    m_devices->setConfigFile(chosen);
    LinuxWindowsTools tools;
    DriverService drivers(tools, ApiConfig::instance());
    ConfiguarionApplyPage* page = openPage(drivers, std::make_shared<ExistingPathsEnumerator>(QStringList{sim.link()}));
    ConfiguarionApplyPageState* state = page->state();
    auto instructionText = [page] { return page->findChild<QLabel*>(QStringLiteral("applyInstruction"))->text(); };
    auto rows = [page] {
      QStringList out;
      for (ConfigRecordRow* row : page->findChildren<ConfigRecordRow*>())
        out << row->imei() + '=' + row->chip()->text();
      return out;
    };
    const QString failed = m_language->translate("gui_failed");
    const QString complete = m_language->translate("gui_complete");
    QTRY_VERIFY_WITH_TIMEOUT(page->findChild<CommonButton*>(QStringLiteral("startConfigButton"))->isEnabled(), 20000);
    click(page->findChild<CommonButton*>(QStringLiteral("startConfigButton")));
    state->setSelectedPort(sim.link());
    QTRY_VERIFY(page->findChild<CommonButton*>(QStringLiteral("connectButton")));
    click(page->findChild<CommonButton*>(QStringLiteral("connectButton")));
    QVERIFY(QTest::qWaitFor([&] { return sim.received().contains("NOANSWER"); }, 30000));
    // The devices after it get the file's timer alone.
    testsupport::writeFile(chosen->path, json::dumpIndented(Json{{"commands", Json::array({waitThenTimer[1]})}}));
    m_devices->setConfigFile(tx950File());
    if (swappedIn == QLatin1String("imei")) {
      QVERIFY(sim.plugAsImei(second));
    } else if (swappedIn == QLatin1String("same")) {
      QVERIFY(sim.unplug());
      QVERIFY(sim.plug());
    } else {
      QVERIFY(sim.plugAsModel(QStringLiteral("tests/fixtures/device/apply_mb726.json")));
    }
    QTRY_COMPARE_WITH_TIMEOUT(state->configResults().value(first), QStringLiteral("failed"), 30000);
    QStringList expectedRows{first + '=' + failed};
    if (swappedIn == QLatin1String("imei")) {
      QTRY_COMPARE_WITH_TIMEOUT(state->configResults().value(second), QStringLiteral("success"), 30000);
      QCOMPARE(sim.receivedBy(second).count("TIMER,30"), 1);
      expectedRows << second + '=' + complete;
    } else if (swappedIn == QLatin1String("same")) {
      ReconfigureConfirmDialog* dialog = nullptr;
      QTRY_VERIFY_WITH_TIMEOUT((dialog = m_host->findChild<ReconfigureConfirmDialog*>()), 30000);
      QTRY_VERIFY(dialog->isVisible());
      click(dialog->findChild<CommonButton*>(QStringLiteral("reconfigureConfirm")));
      QTRY_COMPARE_WITH_TIMEOUT(state->configResults().value(first), QStringLiteral("success"), 30000);
      expectedRows = QStringList{first + '=' + complete};
    } else {
      QTRY_COMPARE_WITH_TIMEOUT(state->deviceOutcome(), DeviceOutcome::refused, 30000);
      QCOMPARE(toasts.texts.count(m_language->translate("gui_checkModelFailed")), 1);
    }
    QTRY_COMPARE(rows(), expectedRows);
    QTRY_VERIFY_WITH_TIMEOUT(!m_host->findChild<CommandProgressDialog*>(), 20000);
    QVERIFY(!state->isWaitingForDevice());

    // The next device after an unplug: a TX950 of a new IMEI, whatever was plugged in before.
    QVERIFY(sim.unplug());
    QTRY_COMPARE_WITH_TIMEOUT(instructionText(), m_language->translate("gui_deviceDisconnectedInsertNext"), 10000);
    QVERIFY(state->isWaitingForDevice());
    Json thirdModel = Json::parse(
        testsupport::readFile(testsupport::sourcePath(QStringLiteral("tests/fixtures/device/apply_tx950.json")))
            .toStdString());
    thirdModel["imei"] = third.toStdString();
    const QString thirdModelPath = QDir::current().filePath(QStringLiteral("apply_tx950_third.json"));
    testsupport::writeFile(thirdModelPath, QByteArray::fromStdString(thirdModel.dump()));
    QVERIFY(sim.plugAsModel(thirdModelPath));
    QTRY_COMPARE_WITH_TIMEOUT(state->configResults().value(third), QStringLiteral("success"), 30000);
    expectedRows << third + '=' + complete;
    QTRY_COMPARE(rows(), expectedRows);
    QTRY_COMPARE(instructionText(), m_language->translate("gui_pullOutCurrentInsertNext"));
    QCOMPARE(sim.receivedBy(third).count("TIMER,30"), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!m_host->findChild<CommandProgressDialog*>(), 20000);
  }
};

KORVANE_TEST_MAIN_WITH_DISPLAY(TestApplyPageDeviceSwap, 1440, 900)
#include "test_apply_page_device_swap.moc"
