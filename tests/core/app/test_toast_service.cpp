/*
 * Checks the toast service, which cleans up a message and hands it to a toast stack, and the
 * stack's rules on order, limits, refreshing, timers and removal. Most tests call the service with
 * a shared test UI whose stack pointer init() sets to a new manager, then look at the manager's
 * toasts, its identities by position and its signals. Time comes from a replaced clock and a
 * scale: short lives by default, full length in tests that compare remaining times. Those tests
 * must set the scale themselves, and cleanup() puts it back.
 */
#include <QSignalSpy>

#include "core/app/toast_notification_manager.h"
#include "core/app/toast_service.h"
#include "core/util/clock.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/recording_core_ui.h"

// QTest columns and QFETCH need the type known to Qt's meta-type system. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(ToastType)

namespace {
// Texts in stack order, oldest first, so that one comparison covers both content and order.
QStringList messages(const ToastNotificationManager& m) {
  QStringList out;
  for (const ToastData& d : m.toasts()) out << d.message();
  return out;
}
// Finds the identity now shown at a position, or a null string if there is none. Tests take it
// before and after a change: the same identity means the toast stayed as it was, a new one means
// it was shown afresh.
QString identityAt(const ToastNotificationManager& m, int index) {
  for (const auto& s : m.shown()) {
    if (s.index == index) return s.identity;
  }
  return QString();
}
}  // namespace

class TestToastService : public QObject {
  Q_OBJECT
 private slots:
  // The clock moves by one per call and not with real time: the first call gives 1,800,000,000,000
  // and the next 1,800,000,000,001. Waiting therefore does not change creation times, but asking
  // again does.
  void initTestCase() {
    // Every toast gets its own millisecond, so identities follow creation; timers run 5x faster.
    clock_source::setNowFunction([this] { return QDateTime::fromMSecsSinceEpoch(1'800'000'000'000 + m_tick++); });
    clock_source::setTimeScale(0.2);
  }

  void init() {
    m_manager = std::make_unique<ToastNotificationManager>();
    testsupport::coreUi().toastStack = m_manager.get();
  }

  void cleanup() {
    // The UI holds a plain pointer, so it is cleared before the manager it points to is destroyed.
    testsupport::coreUi().toastStack = nullptr;
    m_manager.reset();
    clock_source::setTimeScale(0.2);
  }

  void withoutWrapperNothingIsShown() {
    testsupport::coreUi().toastStack = nullptr;
    testsupport::DiagCapture diag;
    ToastService::showError(&testsupport::coreUi(), "");
    ToastService::showSuccess(&testsupport::coreUi(), "saved");
    QVERIFY(m_manager->toasts().isEmpty());
    // The whole log is compared: one line per call and nothing else, so a further message from
    // either call would fail the test.
    QCOMPARE(diag.lines(),
             QStringList(2,
                         "Toast service is not initialized. Please ensure ToastServiceWrapper is added to the "
                         "application root"));
  }

  // The forms handed a screen show on that screen's stack, not on the installed one's; without a screen the toast
  // is only logged as lost.
  void handedScreenTakesTheToast() {
    // Declared before the UI that points to it, so it is destroyed after that UI.
    ToastNotificationManager handedStack;
    testsupport::RecordingCoreUi handed;
    handed.toastStack = &handedStack;
    testsupport::DiagCapture diag;
    ToastService::showSuccess(&handed, "saved\nagain");
    ToastService::showError(&handed, "Exception: boom");
    ToastService::showInfo(nullptr, "lost");
    QCOMPARE(messages(handedStack), (QStringList{"saved again", "boom"}));
    QVERIFY(ToastService::manager(&handed) == &handedStack);
    QVERIFY(m_manager->toasts().isEmpty());
    QVERIFY(
        diag.contains("Toast service is not initialized. Please ensure ToastServiceWrapper is added to the "
                      "application root"));
  }

  void textRules_data() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<ToastType>("type");
    QTest::addColumn<bool>("warned");
    QTest::newRow("success two lines") << "success"
                                       << "first\nsecond"
                                       << "first second" << ToastType::success << false;
    // Each line break becomes one blank, so two in a row leave two blanks.
    QTest::newRow("info line break") << "info"
                                     << "a\n\nb"
                                     << "a  b" << ToastType::info << false;
    QTest::newRow("error exception prefix") << "error"
                                            << "Exception: boom"
                                            << "boom" << ToastType::error << false;
    // The prefix goes wherever it occurs, not just at the start: "Failed: Exception: x\nException:
    // y" loses both and its line break becomes a blank, giving "Failed: x y".
    QTest::newRow("error inner exceptions") << "error"
                                            << "Failed: Exception: x\nException: y"
                                            << "Failed: x y" << ToastType::error << false;
    // What is cut is "Exception: " with its blank; without the blank the text stays whole.
    QTest::newRow("error no blank after colon") << "error"
                                                << "Exception:boom"
                                                << "Exception:boom" << ToastType::error << false;
    // Nothing is left once the prefix is cut, so the placeholder and the warning must come from a
    // check made after the cutting.
    QTest::newRow("error exception alone") << "error"
                                           << "Exception: "
                                           << "Key is Empty" << ToastType::error << true;
    QTest::newRow("success empty") << "success"
                                   << ""
                                   << "Key is Empty" << ToastType::success << true;
    // Only errors lose the prefix; an info text may contain it.
    QTest::newRow("info keeps exception") << "info"
                                          << "Exception: x"
                                          << "Exception: x" << ToastType::info << false;
  }
  void textRules() {
    QFETCH(QString, call);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(ToastType, type);
    QFETCH(bool, warned);
    testsupport::DiagCapture diag;
    if (call == "success") ToastService::showSuccess(&testsupport::coreUi(), text);
    if (call == "info") ToastService::showInfo(&testsupport::coreUi(), text);
    if (call == "error") ToastService::showError(&testsupport::coreUi(), text);
    QCOMPARE(m_manager->toasts().size(), 1);
    QCOMPARE(m_manager->toasts().first().message(), shown);
    QCOMPARE(m_manager->toasts().first().toastType(), type);
    QCOMPARE(diag.contains("Warning: Attempting to display a Toast with empty message"), warned);
  }

  void fourthToastDropsTheOldest() {
    ToastService::showInfo(&testsupport::coreUi(), "a");
    ToastService::showInfo(&testsupport::coreUi(), "b");
    ToastService::showInfo(&testsupport::coreUi(), "c");
    const QString idB = identityAt(*m_manager, 1);
    // The spies start after the first three toasts, so they count only what "d" sets off: "a", "b"
    // and "c" disposed, "b", "c" and "d" created.
    QSignalSpy created(m_manager.get(), &ToastNotificationManager::toastCreated);
    QSignalSpy disposed(m_manager.get(), &ToastNotificationManager::toastDisposed);
    ToastService::showInfo(&testsupport::coreUi(), "d");
    QCOMPARE(messages(*m_manager), (QStringList{"b", "c", "d"}));
    // All three places are shown afresh: "b" and "c" moved up, "d" is new.
    QCOMPARE(created.count(), 3);
    QCOMPARE(disposed.count(), 3);
    QVERIFY(identityAt(*m_manager, 0) != idB);
    const auto shown = m_manager->shown();
    // Places are 56 apart, starting at 80: 80 + 1 * 56 = 136 and 80 + 2 * 56 = 192.
    QCOMPARE(shown[0].topOffset, 80);
    QCOMPARE(shown[1].topOffset, 136);
    QCOMPARE(shown[2].topOffset, 192);
  }

  // The timers run unscaled (3 s lives) here: the test's own waits stay far inside them on a busy machine.
  void sameTextAndTypeRefreshesInPlace() {
    clock_source::setTimeScale(1);
    ToastService::showError(&testsupport::coreUi(), "x");
    ToastService::showInfo(&testsupport::coreUi(), "y");
    const QDateTime firstCreated = m_manager->toasts().first().createdAt();
    const QString idY = identityAt(*m_manager, 1);
    QTest::qWait(600);
    const int before = m_manager->remainingMs(idY);
    // About 3000 - 600 = 2400 ms should be left. The upper bound proves that the timer has run for
    // at least 300 ms, the lower one that the toast is still alive.
    QVERIFY2(before > 0 && before < 2700, qPrintable(QString::number(before)));
    // Text and type both match the first toast, so it is renewed at its place instead of being
    // added as a third.
    ToastService::showError(&testsupport::coreUi(), "x");
    QCOMPARE(messages(*m_manager), (QStringList{"x", "y"}));
    QVERIFY(m_manager->toasts().first().createdAt() > firstCreated);
    // "x" is shown afresh at its place; "y" keeps its identity and counts from zero again.
    QCOMPARE(identityAt(*m_manager, 1), idY);
    QVERIFY(m_manager->remainingMs(identityAt(*m_manager, 0)) > before);
    QVERIFY(m_manager->remainingMs(idY) > before);
  }

  // The type is part of what makes two toasts equal, so the same text with another type does not
  // refresh the first.
  void sameTextOtherTypeIsASecondToast() {
    ToastService::showSuccess(&testsupport::coreUi(), "done");
    ToastService::showError(&testsupport::coreUi(), "done");
    QCOMPARE(m_manager->toasts().size(), 2);
    QCOMPARE(m_manager->toasts()[0].toastType(), ToastType::success);
    QCOMPARE(m_manager->toasts()[1].toastType(), ToastType::error);
  }

  void newToastRestartsTheTimersAbove() {
    clock_source::setTimeScale(1);
    ToastService::showInfo(&testsupport::coreUi(), "first");
    const QString id = identityAt(*m_manager, 0);
    QTest::qWait(600);
    const int before = m_manager->remainingMs(id);
    QVERIFY2(before > 0 && before < 2700, qPrintable(QString::number(before)));
    ToastService::showInfo(&testsupport::coreUi(), "second");
    // The older toast keeps its identity, so its timer was restarted without showing it afresh.
    QCOMPARE(identityAt(*m_manager, 0), id);
    QVERIFY(m_manager->remainingMs(id) > before);
  }

  void closedToastFadesThenTheOnesBelowMoveUp() {
    clock_source::setTimeScale(1);
    ToastService::showInfo(&testsupport::coreUi(), "a");
    ToastService::showInfo(&testsupport::coreUi(), "b");
    ToastService::showInfo(&testsupport::coreUi(), "c");
    // Identities are noted before the dismissal, since positions shift once "b" is gone.
    const QString idA = identityAt(*m_manager, 0);
    const QString idB = identityAt(*m_manager, 1);
    const QString idC = identityAt(*m_manager, 2);
    QSignalSpy fading(m_manager.get(), &ToastNotificationManager::toastFadingOut);
    QTest::qWait(600);
    const int before = m_manager->remainingMs(idA);
    QVERIFY2(before > 0 && before < 2700, qPrintable(QString::number(before)));
    // dismiss() only starts the fade; the entry leaves the list when the fade ends. That is why
    // the signal count is checked at once, while the removal is waited for.
    m_manager->dismiss(idB);
    m_manager->dismiss(idB);          // already fading: ignored
    m_manager->dismiss("toast_0_0");  // not shown: ignored
    QCOMPARE(fading.count(), 1);
    QCOMPARE(messages(*m_manager), (QStringList{"a", "b", "c"}));  // still there while it fades
    // With the scale at 1 the fade takes 300 ms, five times the 60 ms of the scaled tests, so the
    // list is polled.
    QTRY_COMPARE_WITH_TIMEOUT(messages(*m_manager), (QStringList{"a", "c"}), testsupport::kAwaitTimeoutMs);
    QCOMPARE(identityAt(*m_manager, 0), idA);
    QVERIFY(identityAt(*m_manager, 1) != idC);      // moved up: shown afresh
    QVERIFY(m_manager->remainingMs(idA) > before);  // counts from zero again
  }

  void toastsCloseByThemselves() {
    ToastService::showSuccess(&testsupport::coreUi(), "bye");
    QCOMPARE(m_manager->toasts().size(), 1);
    // 600 ms scaled lifetime, then a 60 ms fade.
    QTRY_VERIFY_WITH_TIMEOUT(m_manager->toasts().isEmpty(), testsupport::kAwaitTimeoutMs);
    // The entries on display must go together with the data list, or a closed toast would stay on
    // screen.
    QVERIFY(m_manager->shown().isEmpty());
  }

  void removeDropsOnlyTheFirstEqualEntry() {
    m_manager->showToast("a", ToastType::info);
    m_manager->showToast("b", ToastType::info);
    // Same text but another type: no entry is equal, so nothing is removed.
    m_manager->removeToast(ToastData("a", ToastType::error));
    QCOMPARE(messages(*m_manager), (QStringList{"a", "b"}));
    // The creation time differs from that of the stored toast and the entry is still found, so
    // equality rests on text and type and leaves the time out.
    m_manager->removeToast(ToastData("a", ToastType::info, QDateTime::fromMSecsSinceEpoch(0)));
    QCOMPARE(messages(*m_manager), (QStringList{"b"}));
    QCOMPARE(toastTypeText(ToastType::success), QString("ToastType.success"));
    // Toasts that compare equal need equal hashes, or hashed containers would miss them; the
    // creation time must stay out of the hash as well.
    QCOMPARE(qHash(ToastData("a", ToastType::info)), qHash(ToastData("a", ToastType::info, QDateTime())));
  }

 private:
  // Runs on through all tests and is not reset by init(), so a creation time does not come back in
  // a later test.
  qint64 m_tick = 0;
  // Owns the stack; the shared UI only borrows it between init() and cleanup().
  std::unique_ptr<ToastNotificationManager> m_manager;
};

KORVANE_TEST_MAIN(TestToastService)
#include "test_toast_service.moc"
