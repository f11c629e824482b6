/*
 * Fixes the window size arithmetic with tables of display sizes and expected results. One table
 * caps three base sizes by a single display, the other derives the work window's size from a list
 * of displays. Nothing here opens a window.
 */
#include "core/app/window_sizes.h"
#include "support/harness.h"

// Lets QTest store the list type in a column and fetch it again.
Q_DECLARE_METATYPE(QList<QSizeF>)

class TestWindowSizes : public QObject {
  Q_OBJECT
 private slots:
  void cappedByThePrimaryDisplay_data();
  void cappedByThePrimaryDisplay();
  void workSizeOverAllDisplays_data();
  void workSizeOverAllDisplays();
};

void TestWindowSizes::cappedByThePrimaryDisplay_data() {
  QTest::addColumn<QSizeF>("display");
  QTest::addColumn<QSizeF>("login");
  QTest::addColumn<QSizeF>("calculator");
  QTest::addColumn<QSizeF>("record");
  QTest::newRow("1920x1080") << QSizeF(1920, 1080) << QSizeF(440, 546) << QSizeF(700, 720) << QSizeF(1200, 600);
  QTest::newRow("1280x720") << QSizeF(1280, 720) << QSizeF(440, 536) << QSizeF(700, 536) << QSizeF(1024, 536);
  // The caps are 1366 * 0.8 = 1092.8 wide and 768 * 0.8 - 40 = 574.4 high. Login's 440 by 546 fits
  // under both and stays whole.
  QTest::newRow("1366x768") << QSizeF(1366, 768) << QSizeF(440, 546) << QSizeF(700, 574.4) << QSizeF(1092.8, 574.4);
  QTest::newRow("800x600") << QSizeF(800, 600) << QSizeF(440, 440) << QSizeF(640, 440) << QSizeF(640, 440);
}

void TestWindowSizes::cappedByThePrimaryDisplay() {
  QFETCH(QSizeF, display);
  QFETCH(QSizeF, login);
  QFETCH(QSizeF, calculator);
  QFETCH(QSizeF, record);
  QCOMPARE(window_sizes::capped(window_sizes::kLoginBase, display), login);
  QCOMPARE(window_sizes::capped(window_sizes::kCalculatorBase, display), calculator);
  QCOMPARE(window_sizes::capped(window_sizes::kRecordBase, display), record);
}

void TestWindowSizes::workSizeOverAllDisplays_data() {
  QTest::addColumn<QList<QSizeF>>("displays");
  QTest::addColumn<QSizeF>("size");
  QTest::newRow("two large") << QList<QSizeF>{{1920, 1080}, {1366, 768}} << QSizeF(1120, 700);
  QTest::newRow("1280x600") << QList<QSizeF>{{1280, 600}} << QSizeF(1120, 520);
  // 80 is taken off each side: 1024 - 80 = 944 and 768 - 80 = 688.
  QTest::newRow("1024x768") << QList<QSizeF>{{1024, 768}} << QSizeF(944, 688);
  // 400 - 80 and 300 - 80 fall below the minimum of 400, which wins even over the display's
  // height.
  QTest::newRow("400x300") << QList<QSizeF>{{400, 300}} << QSizeF(400, 400);
  // Width and height may come from different displays: 1024 - 80 = 944 and 600 - 80 = 520.
  QTest::newRow("smallest of each") << QList<QSizeF>{{1920, 600}, {1024, 1080}} << QSizeF(944, 520);
  // With no display known, the full size applies.
  QTest::newRow("none") << QList<QSizeF>{} << QSizeF(1120, 700);
}

void TestWindowSizes::workSizeOverAllDisplays() {
  QFETCH(QList<QSizeF>, displays);
  QFETCH(QSizeF, size);
  QCOMPARE(window_sizes::workSize(displays), size);
}

KORVANE_TEST_MAIN(TestWindowSizes)
#include "test_window_sizes.moc"
