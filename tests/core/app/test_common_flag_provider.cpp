/*
 * Tests CommonFlagProvider, an object holding shared application flags, a menu list and per-page
 * caches, and announcing some of its changes through a signal. The cases count signals with a spy,
 * which is created after any preparation whose signals should not count. They cover which setters
 * notify, the short pulse of the completion flag, what a reset clears, and how one backup is saved
 * and restored. The last cases check that cached page values are tied to one device and can be
 * dropped together.
 */
#include <QSignalSpy>
#include <QTimer>

#include "core/app/common_flag_provider.h"
#include "support/harness.h"

namespace {
using Getter = bool (CommonFlagProvider::*)() const;
using Setter = void (CommonFlagProvider::*)(bool);
// A pair of member function pointers, so that one data-driven case can drive every flag by name.
struct BoolField {
  Getter get;
  Setter set;
};

// The keys must match the field column of the data rows exactly: value() on an unknown name yields
// null member pointers, and calling through those is undefined.
QMap<QString, BoolField> boolFields() {
  using P = CommonFlagProvider;
  return {
      {"isSwithcLanguage", {&P::isSwithcLanguage, &P::setIsSwithcLanguage}},
      {"hasConfigChanged", {&P::hasConfigChanged, &P::setHasConfigChanged}},
      {"isQuerying", {&P::isQuerying, &P::setIsQuerying}},
      {"isMenuLoadCompleted", {&P::isMenuLoadCompleted, &P::setIsMenuLoadCompleted}},
      {"isFixedContentAdaptive", {&P::isFixedContentAdaptive, &P::setIsFixedContentAdaptive}},
      {"isFullScreen", {&P::isFullScreen, &P::setIsFullScreen}},
      {"isNeedRefreshInfo", {&P::isNeedRefreshInfo, &P::setIsNeedRefreshInfo}},
      {"hasInitialQuery", {&P::hasInitialQuery, &P::setHasInitialQuery}},
      {"isNeedCenterWindow", {&P::isNeedCenterWindow, &P::setIsNeedCenterWindow}},
      {"isSystemVersionGreaterThan22000",
       {&P::isSystemVersionGreaterThan22000, &P::setIsSystemVersionGreaterThan22000}},
      {"hasModConfigChanged", {&P::hasModConfigChanged, &P::setHasModConfigChanged}},
      {"isOffline", {&P::isOffline, &P::setIsOffline}},
  };
}

// Every call allocates a new object, so two rows with the same name are equal in text but differ
// as pointers. The menu and backup cases depend on that.
CommonFlagProvider::MenuRow row(const char* name) { return std::make_shared<Json>(Json{{"name", name}}); }
}  // namespace

class TestCommonFlagProvider : public QObject {
  Q_OBJECT
 private slots:
  void boolFieldNotifiesPerItsRule_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("initial");
    QTest::addColumn<bool>("notifies");
    // A false in the last column means the setter stores the value without a signal. Four flags
    // behave that way: this one, isNeedRefreshInfo, isNeedCenterWindow and
    // isSystemVersionGreaterThan22000.
    QTest::newRow("isSwithcLanguage") << "isSwithcLanguage" << false << false;
    QTest::newRow("hasConfigChanged") << "hasConfigChanged" << false << true;
    QTest::newRow("isQuerying") << "isQuerying" << false << true;
    QTest::newRow("isMenuLoadCompleted") << "isMenuLoadCompleted" << false << true;
    QTest::newRow("isFixedContentAdaptive") << "isFixedContentAdaptive" << false << true;
    QTest::newRow("isFullScreen") << "isFullScreen" << false << true;
    // The only flag here that starts as true, which is why the case toggles from the initial value
    // instead of setting true.
    QTest::newRow("isNeedRefreshInfo") << "isNeedRefreshInfo" << true << false;
    QTest::newRow("hasInitialQuery") << "hasInitialQuery" << false << true;
    QTest::newRow("isNeedCenterWindow") << "isNeedCenterWindow" << false << false;
    QTest::newRow("isSystemVersionGreaterThan22000") << "isSystemVersionGreaterThan22000" << false << false;
    QTest::newRow("hasModConfigChanged") << "hasModConfigChanged" << false << true;
    QTest::newRow("isOffline") << "isOffline" << false << true;
  }
  void boolFieldNotifiesPerItsRule() {
    QFETCH(QString, field);
    QFETCH(bool, initial);
    QFETCH(bool, notifies);
    const BoolField f = boolFields().value(field);
    CommonFlagProvider p;
    // Each flag is set three times: to its present value (count 0), to the opposite (1 for a
    // notifying flag, otherwise 0), and to the opposite again, which must leave the count as it
    // was.
    QSignalSpy spy(&p, &CommonFlagProvider::changed);
    QCOMPARE((p.*f.get)(), initial);
    (p.*f.set)(initial);  // the value it already has
    QCOMPARE(spy.count(), 0);
    (p.*f.set)(!initial);
    QCOMPARE((p.*f.get)(), !initial);
    QCOMPARE(spy.count(), notifies ? 1 : 0);
    (p.*f.set)(!initial);
    QCOMPARE(spy.count(), notifies ? 1 : 0);
  }

  void otherFieldsStartEmptyAndStoreSilently() {
    CommonFlagProvider p;
    QSignalSpy spy(&p, &CommonFlagProvider::changed);
    QCOMPARE(p.currentPageId(), PageId::unknown);
    QVERIFY(p.cacheMenu().isEmpty());
    QVERIFY(p.cacheFileName().isEmpty());
    QVERIFY(p.defaultSaveDir().isEmpty());
    QVERIFY(!p.isConfigItemCompleted());
    p.setCurrentPageId(PageId::debug);
    p.setCacheFileName("a.json");
    p.setDefaultSaveDir("/tmp");
    // The caches are handed out by reference, so callers write into them directly and no setter is
    // there to send a signal.
    p.cachedPageValues()[3] = std::make_shared<Json>(Json{{"k", 1}});
    p.pageQueryTimes()[3] = "2026-12-14 09:00:00";
    QCOMPARE(spy.count(), 0);
    // The text form is the enumerator name behind the prefix "PageId."
    QCOMPARE(pageIdText(PageId::unknown), QString("PageId.unknown"));
    QCOMPARE(pageIdText(PageId::debug), QString("PageId.debug"));
    QCOMPARE(pageIdText(PageId::devicePanel), QString("PageId.devicePanel"));
  }

  void cacheMenuNotifiesOnlyForAnotherList() {
    CommonFlagProvider p;
    QSignalSpy spy(&p, &CommonFlagProvider::changed);
    // The expected count goes 1, 1, 2, 3, 3, 5 through this case. What decides is whether the list
    // is the same one, not whether its content is equal.
    const CommonFlagProvider::MenuRows rows{row("a"), row("b")};
    p.setCacheMenu(rows);
    QCOMPARE(spy.count(), 1);
    p.setCacheMenu(rows);
    QCOMPARE(spy.count(), 1);
    p.setCacheMenu({row("a"), row("b")});  // equal text, other rows
    QCOMPARE(spy.count(), 2);
    // Building from iterators copies the row pointers into a new list, so the rows are identical
    // while the list is not.
    const CommonFlagProvider::MenuRows sameRows(p.cacheMenu().begin(), p.cacheMenu().end());
    p.setCacheMenu(sameRows);  // the very same rows, but another list
    QCOMPARE(spy.count(), 3);
    // Handing the provider its own list back changes nothing and stays silent.
    p.setCacheMenu(p.cacheMenu());
    QCOMPARE(spy.count(), 3);
    p.setCacheMenu({});
    p.setCacheMenu({});  // a new empty list is another list too
    QCOMPARE(spy.count(), 5);
  }

  void pulseIsTrueOnlyDuringNotification() {
    testsupport::DiagCapture diag;
    CommonFlagProvider p;
    QList<bool> seenInside;
    bool lateListenerCalled = false;
    // Starts as true so that only a reading taken by the timer can turn it false; a timer that
    // never fired would fail the check below.
    bool seenByZeroTimer = true;
    QTimer zeroTimer;
    zeroTimer.setSingleShot(true);
    // A zero timer started during the pulse stands for work that a listener defers to the event
    // loop. By the time it runs, the flag must already be back to false.
    connect(&zeroTimer, &QTimer::timeout, this, [&] { seenByZeroTimer = p.isConfigItemCompleted(); });
    connect(&p, &CommonFlagProvider::changed, this, [&] {
      seenInside << p.isConfigItemCompleted();
      // A listener joining during the pulse is not called for it.
      connect(&p, &CommonFlagProvider::changed, this, [&] { lateListenerCalled = true; });
      zeroTimer.start(0);
    });
    p.notifyConfigItemCompleted();
    // Exactly one entry, and it is true: the listener ran once, before notifyConfigItemCompleted
    // returned.
    QCOMPARE(seenInside, QList<bool>{true});
    // Checked before the event loop gets a chance to run, since a later notification would reach
    // the new listener.
    QVERIFY(!lateListenerCalled);
    // QTRY_VERIFY keeps processing events while it waits, which is what lets the reset and the
    // timer happen.
    QTRY_VERIFY(!p.isConfigItemCompleted());
    QTRY_VERIFY(!seenByZeroTimer);
    const int sent = diag.indexOf("🔔 Configuration item completion signal sent");
    QVERIFY(sent >= 0);
    // The search starts at the sent line, so a reset line that came earlier would not be found; a
    // missing one gives -1 and fails too.
    QVERIFY(diag.indexOf("🔄 Configuration item completion signal reset", sent) > sent);
  }

  void resetConfigFlagsClearsTheWorkflowOnly() {
    CommonFlagProvider p;
    const CommonFlagProvider::MenuRows menu{row("a")};
    p.setHasConfigChanged(true);
    p.setIsQuerying(true);
    p.setIsMenuLoadCompleted(true);
    p.setCacheMenu(menu);
    p.setCacheFileName("x.json");
    p.setHasInitialQuery(true);
    p.setHasModConfigChanged(true);
    p.cachedPageValues()[1] = std::make_shared<Json>(Json::object());
    p.pageQueryTimes()[1] = "2026-12-14 09:00:00";
    // The spy starts only now, because several of the setters above send signals of their own.
    QSignalSpy spy(&p, &CommonFlagProvider::changed);
    p.resetConfigFlags();
    // One signal covers the whole reset, although three of the cleared flags would each notify
    // through their setters.
    QCOMPARE(spy.count(), 1);
    QVERIFY(!p.hasConfigChanged());
    QVERIFY(!p.isQuerying());
    QVERIFY(!p.isMenuLoadCompleted());
    QVERIFY(p.cachedPageValues().isEmpty());
    QVERIFY(p.pageQueryTimes().isEmpty());
    // From here on are the values a reset must leave alone: the menu, the file name, and the flags
    // for the initial query and the mod configuration.
    QCOMPARE(p.cacheMenu(), menu);
    QCOMPARE(p.cacheFileName(), QString("x.json"));
    QVERIFY(p.hasInitialQuery());
    QVERIFY(p.hasModConfigChanged());
  }

  void restoreWithoutBackupChangesNothingButNotifies() {
    CommonFlagProvider p;
    p.setIsOffline(true);
    p.setCurrentPageId(PageId::debug);
    QSignalSpy spy(&p, &CommonFlagProvider::changed);
    p.restoreBak();
    // A restore notifies even when there is nothing to restore, so listeners cannot take the
    // signal as proof that a value changed.
    QCOMPARE(spy.count(), 1);
    QVERIFY(p.isOffline());
    QCOMPARE(p.currentPageId(), PageId::debug);
  }

  void backupRoundTripAndSecondBackupWins() {
    CommonFlagProvider p;
    p.setIsFullScreen(true);
    p.setDefaultSaveDir("/first");
    // This backup holds "/first". It must never come back, since only one backup is kept.
    p.saveBak();
    p.setDefaultSaveDir("/second");
    p.setCurrentPageId(PageId::devicePanel);
    p.pageQueryTimes()[7] = "2026-12-14 09:00:00";
    p.saveBak();  // replaces the first backup
    // File mode changes backed-up and non-backed-up fields alike.
    p.setIsFullScreen(false);
    p.setDefaultSaveDir("/file-mode");
    p.setCurrentPageId(PageId::unknown);
    p.pageQueryTimes().clear();
    p.setIsSwithcLanguage(true);
    p.setIsMenuLoadCompleted(true);
    p.setCacheFileName("edited.json");
    p.setHasModConfigChanged(true);
    QSignalSpy spy(&p, &CommonFlagProvider::changed);
    p.restoreBak();
    QCOMPARE(spy.count(), 1);
    QVERIFY(p.isFullScreen());
    // "/second" shows that the later backup was used; "/first" would mean the earlier one had
    // survived, "/file-mode" that nothing was restored.
    QCOMPARE(p.defaultSaveDir(), QString("/second"));
    QCOMPARE(p.currentPageId(), PageId::devicePanel);
    QCOMPARE(p.pageQueryTimes().value(7), QString("2026-12-14 09:00:00"));
    // The flag was still false when the backup was taken, so the restore undoes the change made
    // after it.
    QVERIFY(!p.isSwithcLanguage());
    // Outside the backup: the file mode's values stay.
    QVERIFY(p.isMenuLoadCompleted());
    QCOMPARE(p.cacheFileName(), QString("edited.json"));
    QVERIFY(p.hasModConfigChanged());
    // The backup is spent: a second restore keeps the current values.
    p.setDefaultSaveDir("/later");
    p.restoreBak();
    QCOMPARE(p.defaultSaveDir(), QString("/later"));
  }

  void backupSharesRowsButNotTheList() {
    CommonFlagProvider p;
    const auto first = row("first");
    p.setCacheMenu({first});
    const auto values = std::make_shared<Json>(Json{{"speed", "10"}});
    p.cachedPageValues()[2] = values;
    p.saveBak();
    (*first)["name"] = "edited";  // an edit of a row reaches the backup
    (*values)["speed"] = "20";
    p.setCacheMenu({row("file-mode")});  // a new list does not
    // Removes the entry from the live cache only; the backup has a map of its own that still holds
    // page 2.
    p.cachedPageValues().remove(2);
    p.restoreBak();
    QCOMPARE(p.cacheMenu().size(), 1);
    // Compares pointers: the restored list holds the same row object, not a copy with equal
    // content. That is why the edit made after saveBak shows up in it.
    QCOMPARE(p.cacheMenu().first(), first);
    QVERIFY((*p.cacheMenu().first())["name"] == "edited");
    QVERIFY(p.cachedPageValues().contains(2));
    QVERIFY((*p.cachedPageValues().value(2))["speed"] == "20");
  }

  // The page caches hold one device's values (model and IMEI): claimed for another device they are emptied, for
  // the same one kept; a device whose IMEI is not known yet is not the one whose IMEI is. The device goes into the
  // backup with the caches.
  void pageValuesBelongToOneDevice_data() {
    QTest::addColumn<QString>("claimedBy");
    QTest::addColumn<bool>("kept");
    // Computed here and again in the case itself, which works because equal model and IMEI give
    // equal text.
    const QString first = CommonFlagProvider::pageValuesDeviceOf("QS600", QStringLiteral("864000000000410"));
    QTest::newRow("the same device") << first << true;
    QTest::newRow("another IMEI") << CommonFlagProvider::pageValuesDeviceOf("QS600", QStringLiteral("864000000000999"))
                                  << false;
    QTest::newRow("another model, same IMEI")
        << CommonFlagProvider::pageValuesDeviceOf("QS600-Lite", QStringLiteral("864000000000410")) << false;
    // std::nullopt stands for an IMEI that has not been read yet. It must not match a device whose
    // IMEI is known, even with the same model.
    QTest::newRow("IMEI not known yet") << CommonFlagProvider::pageValuesDeviceOf("QS600", std::nullopt) << false;
  }
  void pageValuesBelongToOneDevice() {
    QFETCH(QString, claimedBy);
    QFETCH(bool, kept);
    CommonFlagProvider flags;
    const QString first = CommonFlagProvider::pageValuesDeviceOf("QS600", QStringLiteral("864000000000410"));
    // The device is claimed before the caches are filled, because a claim for a different device
    // empties them.
    flags.claimPageValues(first);
    flags.cachedPageValues().insert(5, std::make_shared<Json>(Json{{"cmd_57_302", "49"}}));
    flags.pageQueryTimes().insert(5, QStringLiteral("2026-12-18 00:00:00"));
    // Saved before the second claim, so the backup holds page 5 together with the first device
    // whatever the row does next.
    flags.saveBak();
    flags.claimPageValues(claimedBy);
    QCOMPARE(flags.cachedPageValues().contains(5), kept);
    QCOMPARE(flags.pageQueryTimes().contains(5), kept);
    // The new owner is recorded in every row, whether the values were kept or dropped.
    QCOMPARE(flags.pageValuesDevice(), claimedBy);
    flags.restoreBak();
    // The owner has to return with the values; otherwise the restored page 5 would count as
    // belonging to the device that claimed last.
    QCOMPARE(flags.pageValuesDevice(), first);
    QVERIFY(flags.cachedPageValues().contains(5));
  }

  // Something else wrote to the device: every page's values go, and the pages shown are told.
  void forgottenPageValuesAreToldOnce() {
    CommonFlagProvider flags;
    flags.cachedPageValues().insert(5, std::make_shared<Json>(Json::object()));
    flags.pageQueryTimes().insert(5, QStringLiteral("2026-12-18 00:00:00"));
    // Watches a signal of its own, separate from changed, so that pages can tell dropped values
    // from an ordinary flag change.
    QSignalSpy told(&flags, &CommonFlagProvider::pageValuesForgotten);
    flags.forgetPageValues(QStringLiteral("the console wrote to the device"));
    // One signal for the whole call, not one per page or per cache.
    QCOMPARE(told.count(), 1);
    QVERIFY(flags.cachedPageValues().isEmpty() && flags.pageQueryTimes().isEmpty());
  }
};

KORVANE_TEST_MAIN(TestCommonFlagProvider)
#include "test_common_flag_provider.moc"
