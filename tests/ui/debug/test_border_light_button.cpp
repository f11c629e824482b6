/*
 * Checks when the light on a button's outline moves and which parts of the button a step repaints.
 * Fixture puts the button on the first page of a stack, so a test can hide it through its window
 * or through its page. The first test reads isAnimating() after such changes; the second logs the
 * paint events and compares their regions with points on the outline and on the label.
 */
#include <QPaintEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "support/await_task.h"
#include "support/harness.h"
#include "ui/debug/border_light_button.h"

namespace {

// A lit button on the first page of a stack in a shown window.
struct Fixture {
  // Declared first because the stack is created with it as parent. The button and otherPage start
  // without a parent and get one in the constructor, so the window deletes them all.
  QWidget window;
  QStackedWidget* stack = new QStackedWidget(&window);
  BorderLightButton* button = new BorderLightButton(QStringLiteral("Timer send"));
  QWidget* otherPage = new QWidget;

  Fixture() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(button);
    button->setFixedSize(120, 32);
    stack->addWidget(page);
    stack->addWidget(otherPage);
    stack->setGeometry(0, 0, 300, 100);
    window.resize(300, 100);
  }
};

// The regions of the button's paints.
struct PaintLog : QObject {
  QList<QRegion> regions;
  // Returning false lets the button go on to paint; the filter only records.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) regions << static_cast<QPaintEvent*>(event)->region();
    return false;
  }
};

}  // namespace

class TestBorderLightButton : public QObject {
  Q_OBJECT
 private slots:
  void lightMovesOnlyWhileLitActiveAndShown_data();
  void lightMovesOnlyWhileLitActiveAndShown();
  void aStepOfTheLightRepaintsItsOutlineOnly();
};

void TestBorderLightButton::lightMovesOnlyWhileLitActiveAndShown_data() {
  QTest::addColumn<bool>("lit");
  QTest::addColumn<bool>("active");
  QTest::addColumn<bool>("windowShown");
  QTest::addColumn<bool>("pageShown");
  QTest::addColumn<bool>("moves");
  QTest::newRow("lit, active, shown") << true << true << true << true << true;
  // Each row from here on takes away exactly one of the four conditions.
  QTest::newRow("not lit") << false << true << true << true << false;
  QTest::newRow("lit but not active") << true << false << true << true << false;
  QTest::newRow("lit in a window not shown") << true << true << false << true << false;
  QTest::newRow("lit on a page switched away") << true << true << true << false << false;
}

// A light nobody can see costs no step; shown again, it moves again.
void TestBorderLightButton::lightMovesOnlyWhileLitActiveAndShown() {
  QFETCH(bool, lit);
  QFETCH(bool, active);
  QFETCH(bool, windowShown);
  QFETCH(bool, pageShown);
  QFETCH(bool, moves);
  Fixture f;
  f.button->setFlags(lit, active);
  if (windowShown) {
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
  }
  if (!pageShown) f.stack->setCurrentWidget(f.otherPage);
  QCOMPARE(f.button->isAnimating(), moves);

  // Whatever hid the button is undone here, so a light stopped by its window or page must start
  // again by itself, without a new setFlags.
  f.window.show();
  f.stack->setCurrentIndex(0);
  QCOMPARE(f.button->isAnimating(), lit && active);
  f.window.hide();
  QCOMPARE(f.button->isAnimating(), false);
}

// The light circles the outline: its steps repaint the top and bottom edges and the rounded ends, never the label.
void TestBorderLightButton::aStepOfTheLightRepaintsItsOutlineOnly() {
  Fixture f;
  f.window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&f.window));
  f.button->setFlags(true, true);
  PaintLog log;
  f.button->installEventFilter(&log);
  // The first paint after lighting it draws the whole button; the steps follow.
  QTRY_VERIFY_WITH_TIMEOUT(log.regions.size() >= 4, testsupport::kAwaitTimeoutMs);
  const QRect all = f.button->rect();
  // In the 120 by 32 button the label point is (59, 15), and the outline points are (59, 0), (59,
  // 31), (2, 15) and (117, 15).
  const QPoint label = all.center();
  const QList<QPoint> outline = {QPoint(all.center().x(), 0), QPoint(all.center().x(), all.bottom()),
                                 QPoint(2, all.center().y()), QPoint(all.right() - 2, all.center().y())};
  // Starts at 1 since paint 0 is the whole button; four logged paints give at least three steps.
  for (qsizetype i = 1; i < log.regions.size(); ++i) {
    const QRegion& step = log.regions.at(i);
    // The bounding box of an outline covers the label too, so the check asks the region itself,
    // which has to consist of several rectangles around a gap.
    QVERIFY2(!step.contains(label),
             qPrintable(QStringLiteral("step %1 repainted the label: %2 rectangles, bounds %3,%4 %5x%6")
                            .arg(i)
                            .arg(step.rectCount())
                            .arg(step.boundingRect().x())
                            .arg(step.boundingRect().y())
                            .arg(step.boundingRect().width())
                            .arg(step.boundingRect().height())));
    for (const QPoint& point : outline) {
      QVERIFY2(step.contains(point),
               qPrintable(QStringLiteral("step %1 left the outline at %2,%3").arg(i).arg(point.x()).arg(point.y())));
    }
  }
}

KORVANE_TEST_MAIN(TestBorderLightButton)
#include "test_border_light_button.moc"
