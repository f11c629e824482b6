#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <algorithm>

#include "core/api/fake_server_process.h"
#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/config/base_config_page_state.h"
#include "core/runner/command_progress_dialog_manager.h"
#include "core/runner/command_progress_dialog_state.h"
#include "core/util/clock.h"
#include "support/device_panel_walk.h"
#include "support/harness.h"
#include "support/logged_in_window.h"
#include "support/simulated_links.h"
#include "ui/config/base_config_page.h"
#include "ui/config/configuration_page.h"
#include "ui/device/device_panel_page.h"
#include "ui/device/left_sidebar_widget.h"
#include "ui/kit/common_button.h"
#include "ui/shell/main_window.h"
#include "ui/shell/my_app.h"
#include "ui/shell/navigator.h"
#include "ui/shell/window_startup.h"

// "Working mode" read and applied on a device that frames its replies with "#" and sends no line end, echoes each
// command, answers GPS? only after its 5 s window (at 5.6 s, before the next query, LED?, is written or while it waits
// for its answer, which comes after 1 s), and refuses an APN with "ERROR#".
namespace framing_walk {
const QString kFramedModel = QStringLiteral("Kqs600-Lite");
const QString kFramedImei = QStringLiteral("864000000000410");
const QString kFramedDelayField = QStringLiteral("cmd_59_307");
const QString kFramedApnField = QStringLiteral("cmd_61_311");
}  // namespace framing_walk

using namespace framing_walk;
using testsupport::menuIndexOf;
using testsupport::shownRows;
using testsupport::typeInto;

class TestReplyFramingWalk : public QObject {
  Q_OBJECT
 private:
  FakeServerProcess m_server;
  std::unique_ptr<testsupport::SimulatedLinks> m_links;
  WindowStartup m_startup{testsupport::services()};
  AppRoot* m_root = nullptr;

  MyApp* app() const { return MainWindow::instance()->findChild<MyApp*>(); }
  DevicePanelPage* panel() const { return qobject_cast<DevicePanelPage*>(app()->navigator()->currentPage()); }
  CommonFlagProvider* flags() const { return m_root->get<CommonFlagProvider>(); }

  // Taps the sidebar's row of the instruction type and waits until its page has read its values.
  BaseConfigPage* showGroup(qint64 typeId) {
    const int index = menuIndexOf(flags(), typeId);
    if (!QTest::qWaitFor([&] { return !panel()->sidebar()->state().isBlocked(); }, 5000)) return nullptr;
    QWidget* row = nullptr;
    for (QWidget* candidate : shownRows(panel()->sidebar())) {
      if (candidate->property("index").toInt() == index) row = candidate;
    }
    if (!row) return nullptr;
    QTest::mouseClick(row, Qt::LeftButton);
    BaseConfigPage* page = nullptr;
    const bool read = QTest::qWaitFor(
        [&] {
          page = qobject_cast<BaseConfigPage*>(panel()->content());
          return page && page->state()->id() == typeId && flags()->cachedPageValues().contains(typeId) &&
                 page->form() && !page->isShowingLoading() && !flags()->isQuerying() &&
                 !panel()->sidebar()->state().isBlocked();
        },
        30000);
    return read ? page : nullptr;
  }

 private slots:
  void initTestCase() {
    clock_source::setTimeScale(0.1);
    m_root = testsupport::startLoggedIn(m_startup, m_server);
    QVERIFY(m_root && app());
    m_links =
        std::make_unique<testsupport::SimulatedLinks>(QStringLiteral("tests/fixtures/device/config_page_framed.json"));
    QVERIFY(m_links->start());
    QVERIFY(m_links->setUpSerial());
    QVERIFY(testsupport::setUpCurrentDevice(*m_root, kFramedModel, kFramedImei));
    flags()->setIsNeedRefreshInfo(false);
    MainWindow::instance()->resize(1400, 900);
    app()->navigator()->pushNamed(QStringLiteral("/device"));
    QTRY_VERIFY_WITH_TIMEOUT(panel() && panel()->sidebar(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(flags()->isMenuLoadCompleted(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_links->sim().received().contains("*QS,CHECK#"), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!shownRows(panel()->sidebar()).isEmpty(), 5000);
  }

  void cleanupTestCase() { m_links.reset(); }

  // Every reply ends at its "#": the queries are answered, each with its own reply. GPS?'s answer comes after its
  // window, while another query waits: that query takes its own reply, never GPS's. The refused APN fails at once
  // with the device's "ERROR#"; the accepted delay succeeds.
  void hashFramedLateAndRefused() {
    testsupport::DiagCapture diag;
    BaseConfigPage* page = showGroup(5);
    QVERIFY(page);
    config::ConfigurationPage* form = page->form();
    // Each query took its own reply: LED? its LED line, not GPS's late one, which is GPS?'s and no one takes.
    QStringList taken;
    for (const QString& line : diag.lines()) {
      const qsizetype at = line.indexOf(QLatin1String("Valid response notification: "));
      if (at >= 0) taken << line.mid(at + 29);
    }
    const QString seen = taken.join(QLatin1String(" | "));
    for (const QString& reply : {QStringLiteral("LED:1,G,1,2#"), QStringLiteral("SIGNAL:7,45,home,80#"),
                                 QStringLiteral("BUZZER:1,1#"), QStringLiteral("APN:cmnet#")}) {
      QVERIFY2(std::count_if(taken.cbegin(), taken.cend(), [&](const QString& t) { return t.endsWith(reply); }) == 1,
               qPrintable(reply + QStringLiteral(" in ") + seen));
    }
    QVERIFY2(!seen.contains(QLatin1String("GPS:ON,30#")), qPrintable(seen));
    QVERIFY2(diag.contains(QStringLiteral("Ignoring another command's reply (GPS:ON,30#)")) ||
                 diag.contains(QStringLiteral("The previous command's late answer was not taken")),
             qPrintable(seen));
    QCOMPARE(form->inputField(kFramedDelayField)->text(), QStringLiteral("45"));
    // The device's "#" framing is no part of a value.
    QCOMPARE(form->inputField(kFramedApnField)->text(), QStringLiteral("cmnet"));

    typeInto(form->inputField(kFramedDelayField), QStringLiteral("60"));
    typeInto(form->inputField(kFramedApnField), QStringLiteral("slowapn"));
    QTRY_VERIFY(flags()->hasConfigChanged());
    CommandProgressDialogManager& runs = CommandProgressDialogManager::instance();
    QTest::mouseClick(form->findChild<CommonButton*>(QStringLiteral("applyButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(runs.dialogState() && runs.dialogState()->isCompleted(), 30000);
    const auto close = qScopeGuard([&runs] { runs.dialogState()->manualClose(); });
    std::optional<CommandItem> apn;
    std::optional<CommandItem> signal;
    for (const CommandItem& row : runs.dialogState()->commands()) {
      if (row.name.contains(QLatin1String("APN,slowapn#"))) apn = row;
      if (row.name.contains(QLatin1String("SIGNAL,7,60,home,80#"))) signal = row;
    }
    QVERIFY(apn && signal);
    QVERIFY2(apn->status == CommandStatus::failed && apn->responseText.endsWith(QLatin1String("ERROR#")),
             qPrintable(apn->responseText));
    QVERIFY2(signal->status == CommandStatus::success && signal->responseText.endsWith(QLatin1String("OK#")),
             qPrintable(signal->responseText));
    QCOMPARE(m_links->sim().control(QStringLiteral("parameter SIGNAL"), QStringLiteral("parameter")),
             QStringLiteral("parameter 7,60,home,80"));
  }
};

KORVANE_TEST_MAIN(TestReplyFramingWalk)
#include "test_reply_framing_walk.moc"
