// The apply page's run of the file on one device and its record per IMEI: the record table's width, the run's
// settings and rows, a custom command refused within its window, and files that apply nothing. (The series of
// devices is in test_apply_page_series.cpp, the checks of a device in test_configuarion_apply_page_state.cpp.)
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include "core/api/api_config.h"
#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/linux_windows_tools.h"
#include "core/apply/config_command_plan.h"
#include "core/apply/configuarion_apply_page_state.h"
#include "core/apply/device_identity_check.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/connection/driver_service.h"
#include "core/link/communication_manager.h"
#include "core/link/current_device_source.h"
#include "core/link/serial_port_provider.h"
#include "core/runner/command_execution_controller.h"
#include "core/runner/command_progress_dialog_manager.h"
#include "core/runner/command_progress_dialog_state.h"
#include "core/runner/command_progress_presenter.h"
#include "core/util/clock.h"
#include "core/util/json.h"
#include "existing_paths_enumerator.h"
#include "one_port_enumerator.h"
#include "support/apply_state_fixture.h"
#include "support/await_task.h"
#include "support/device_simulator_process.h"
#include "support/harness.h"
#include "support/link_probe.h"
#include "support/recording_windows_tools.h"
#include "support/test_files.h"

using namespace testsupport::apply_series;

class TestApplyPageRun : public QObject, public ApplyStateFixture {
  Q_OBJECT
 private slots:
  void initTestCase() { QVERIFY(startFixture({QStringLiteral("zh"), QStringLiteral("en")})); }
  void init() { beginCase(); }
  void cleanup() { endCase(); }

  void recordTableWidth_data() {
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("width");
    QTest::newRow("narrow: at least 800") << 900 << 800;
    QTest::newRow("0.8 below 1200") << 1100 << 880;
    QTest::newRow("0.7 from 1200") << 1200 << 840;
    QTest::newRow("0.7 below 1600") << 1599 << 1119;
    QTest::newRow("0.6 from 1600") << 1600 << 960;
    QTest::newRow("wide: at most 1200") << 2560 << 1200;
  }
  void recordTableWidth() {
    QFETCH(int, window);
    QFETCH(int, width);
    QCOMPARE(ConfiguarionApplyPageState::recordTableWidth(window), width);
  }

  // The file's run: the commands in the rule's order, framed only when the model switches prefix and suffix on,
  // strict matching with the pacing of the file's model, the runner back on its standard settings afterwards, and
  // the device's record with every command's status.
  void applyRun_data() {
    QTest::addColumn<QString>("fileModel");
    QTest::addColumn<int>("prefixSuffix");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QByteArray>("run");
    QTest::addColumn<QString>("control");  // the simulator's control line (replies in pieces, or late); empty: none
    QTest::newRow("other model, bare") << "TX418" << 0 << "200 ms, 3 s, strictness 2" << kSeriesRun << QString();
    QTest::newRow("qs600 family in small letters, framed")
        << "qs600-lite" << 1 << "300 ms, 5 s, strictness 2"
        << QByteArray("*TIMER,30#\r\n*SERVER,1#\r\n*GPRS,1#\r\n*APN,internet#\r\n") << QString();
    // The checks and the run with every reply in pieces, and late.
    QTest::newRow("other model, bare, replies in pieces of 3")
        << "TX418" << 0 << "200 ms, 3 s, strictness 2" << kSeriesRun << QStringLiteral("pieces 3 60");
    QTest::newRow("other model, bare, replies 1.5 s late")
        << "TX418" << 0 << "200 ms, 3 s, strictness 2" << kSeriesRun << QStringLiteral("delay 1500");
  }
  void applyRun() {
    QFETCH(QString, fileModel);
    QFETCH(int, prefixSuffix);
    QFETCH(QString, settings);
    QFETCH(QByteArray, run);
    QFETCH(QString, control);
    // The page's own pauses and polls, shortened where the device answers whole and at once.
    clock_source::setTimeScale(control.isEmpty() ? 0.3 : 1.0);
    testsupport::DeviceSimulatorProcess sim(QStringLiteral("tests/fixtures/device/apply_series.json"));
    QVERIFY(sim.start());
    if (!control.isEmpty()) QVERIFY(sim.control(control, "ok").startsWith(QStringLiteral("ok")));
    ApplySeries series({sim.link()}, writeConfigFile("series.json", seriesCommands()), fileModel, prefixSuffix,
                       &m_language);
    testsupport::await(series.state->_tryConnection(), 60000);
    QCOMPARE(series.state->configuredImeis(), QStringList{kImeiA});
    QCOMPARE(series.result(kImeiA), QStringLiteral("success"));
    QCOMPARE(m_presenter.settings, QStringList{settings});
    // Nothing of the apply's settings is left for the next run made without any.
    QCOMPARE(CommandExecutionController::instance().prepare({}, {}, nullptr)->settings(),
             CommandRunSettings::standard());
    QVERIFY(sim.received().endsWith(run));
    QCOMPARE(series.statuses(kImeiA),
             (QStringList{"W: TIMER,30=CommandStatus.success", "W: SERVER,1=CommandStatus.success",
                          "W: GPRS,1=CommandStatus.success", "W: APN,internet=CommandStatus.success"}));
    QVERIFY(series.state->isCurrentDeviceFinished());
    QVERIFY(series.state->isConnected());
    QVERIFY(!series.state->isWaitingForDevice());
    QVERIFY(!CommunicationManager::instance().isMonitoringPaused());
    QVERIFY(m_lines.contains(QStringLiteral("设备配置完成: TX418, 结果: 成功")));
    QVERIFY(m_lines.contains(QStringLiteral("连接成功，设备: TX418, 端口: ") + sim.link() +
                             QStringLiteral(", 波特率: 115200")));
    // The dialog's close report changes nothing of the record.
    m_presenter.closeAll();
    QTest::qWait(100);
    QCOMPARE(series.statuses(kImeiA).size(), 4);
  }

  // A custom command is sent without waiting for its reply, yet the device may refuse it within its reply window: its
  // refusal, whole or in pieces, at once or 1.5 s late (after the 200 ms the command is given at least), fails it and
  // the device's result, and the record holds the device's word. One that the device answers or leaves unanswered
  // within its window succeeds.
  void customCommandRefusedWithinItsWindow_data() {
    QTest::addColumn<QString>("answer");   // the simulator's answer to WHERE; empty: the silent NOANSWER instead
    QTest::addColumn<QString>("control");  // the simulator's control line (late, pieces); empty: none
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("text");  // "sent": the runner's text for a command sent
    QTest::addColumn<QString>("result");
    QTest::newRow("ERROR# at once") << "ERROR#" << QString() << "failed"
                                    << "R: ERROR#"
                                    << "failed";
    QTest::newRow("ERROR# 1.5 s late") << "ERROR#"
                                       << "delay 1500"
                                       << "failed"
                                       << "R: ERROR#"
                                       << "failed";
    QTest::newRow("FAIL 1.5 s late in pieces of 2") << "FAIL"
                                                    << "pieces 2 150|delay 1500"
                                                    << "failed"
                                                    << "R: FAIL"
                                                    << "failed";
    QTest::newRow("answered 1.5 s late") << "WHERE:22.54,114.05"
                                         << "delay 1500"
                                         << "success"
                                         << "sent"
                                         << "success";
    QTest::newRow("no answer") << QString() << QString() << "success"
                               << "sent"
                               << "success";
  }
  void customCommandRefusedWithinItsWindow() {
    QFETCH(QString, answer);
    QFETCH(QString, control);
    QFETCH(QString, status);
    QFETCH(QString, text);
    QFETCH(QString, result);
    testsupport::DeviceSimulatorProcess sim(QStringLiteral("tests/fixtures/device/apply_series.json"));
    QVERIFY(sim.start());
    if (!answer.isEmpty())
      QCOMPARE(sim.control(QStringLiteral("answer WHERE|") + answer, "ok"), QStringLiteral("ok answer WHERE"));
    if (text == QLatin1String("sent")) text = QStringLiteral("R: ") + this->text("gui_sendComandSuccessAlredy");
    for (const QString& line : control.split(QLatin1Char('|'), Qt::SkipEmptyParts))
      QVERIFY(sim.control(line, "ok").startsWith(QStringLiteral("ok")));
    const Json commands = Json::array(
        {entry("Timer", "TIMER,30", true, 1), entry("Locate", answer.isEmpty() ? "NOANSWER" : "WHERE", false, 2)});
    ApplySeries series({sim.link()}, writeConfigFile("locate.json", commands), QStringLiteral("TX418"), 0, &m_language);
    testsupport::await(series.state->_tryConnection(), 60000);
    QStringList record;
    for (const CommandItem& item : series.state->configRecords().value(kImeiA))
      record << item.name + QLatin1Char('=') + commandStatusText(item.status) + QLatin1Char('=') + item.responseText;
    const QString seen = series.result(kImeiA) + QStringLiteral(": ") + record.join(QLatin1String(" | "));
    QVERIFY2(series.result(kImeiA) == result, qPrintable(seen));
    QVERIFY2(record.size() == 2 && record[0].startsWith(QLatin1String("W: TIMER,30=CommandStatus.success")),
             qPrintable(seen));
    const QString custom = answer.isEmpty() ? QStringLiteral("W: NOANSWER") : QStringLiteral("W: WHERE");
    QVERIFY2(record[1].startsWith(custom + QStringLiteral("=CommandStatus.") + status + QLatin1Char('=') + text),
             qPrintable(seen));
  }

  // Files that apply nothing: no dialog, the device's result "failed", no record.
  void nothingToApply_data() {
    QTest::addColumn<QString>("content");  // the file's text; "-" for a missing file
    QTest::newRow("custom commands only")
        << QString::fromStdString(Json{{"commands", Json::array({entry("Gprs", "GPRS,1", false, 0)})}}.dump());
    QTest::newRow("no isConfigCommand") << QString::fromStdString(
        Json{{"commands", Json::array({entry("Timer", "TIMER,30", std::nullopt, 0)})}}.dump());
    QTest::newRow("not JSON") << "{commands";
    QTest::newRow("missing file") << "-";
  }
  void nothingToApply() {
    QFETCH(QString, content);
    testsupport::DeviceSimulatorProcess sim(QStringLiteral("tests/fixtures/device/apply_series.json"));
    QVERIFY(sim.start());
    const QString path = testsupport::workDir() + QStringLiteral("/nothing.json");
    QFile::remove(path);
    if (content != QStringLiteral("-")) {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(content.toUtf8());
    }
    ApplySeries series({sim.link()}, path, QStringLiteral("TX418"), 0, &m_language);
    testsupport::await(series.state->_tryConnection(), 30000);
    QCOMPARE(series.result(kImeiA), QStringLiteral("failed"));
    QCOMPARE(series.state->configuredImeis(), QStringList{kImeiA});
    QVERIFY(m_presenter.dialogs.isEmpty());
    QVERIFY(!series.state->configRecords().contains(kImeiA));
  }
};

KORVANE_TEST_MAIN(TestApplyPageRun)
#include "test_apply_page_run.moc"
