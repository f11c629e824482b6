/*
 * Drives tooltips with mouse moves, clicks and touches and checks when a bubble shows and goes,
 * where it sits, and which one wins when several could show. It also covers a text widget whose
 * tooltip has a message only while the text is cut. A bubble's status goes from dismissed to
 * forward and completed, and after a grace delay through reverse back to dismissed; a press or
 * another tooltip skips the delay. The list of opened tooltips is static and outlives a single
 * test, so cleanup waits for it to empty.
 */
#include <QElapsedTimer>
#include <QPointingDevice>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>
#include <QWindow>

#include "support/await_task.h"
#include "support/harness.h"
#include "ui/kit/bubble_overlay.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/overflow_text.h"
#include "ui/kit/velk_tooltip.h"

using Status = FadeAnimation::Status;

namespace {

QWidget* control(QSize size = QSize(80, 30)) {
  auto* w = new QWidget;
  w->setFixedSize(size);
  return w;
}

// A window with tooltip controls, driven through its platform window like a real mouse.
struct Window {
  QWidget widget;
  // The window is shown and exposed before any control is added, so the platform window that the
  // mouse helpers need already exists.
  Window(QSize size = QSize(600, 400)) {
    widget.resize(size);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
  }
  VelkTooltip* add(const QString& message, QPoint at, QWidget* parent = nullptr, QSize size = QSize(80, 30),
                   TooltipPlacement placement = TooltipPlacement::top) {
    // The 12 is the gap between control and bubble, which the placement tests count on.
    auto* t = new VelkTooltip(control(size), VelkTooltip::standard(message, placement, 12), parent ? parent : &widget);
    t->setGeometry(QRect(at, size));
    // A child added to a window that is already visible stays hidden until it is shown itself.
    t->show();
    return t;
  }
  // Moves the mouse in the platform window, so Qt finds the widget under it and sends enter and
  // leave events as for a real pointer. The point is relative to the widget.
  void hover(QWidget* w, QPoint p = QPoint(5, 5)) { QTest::mouseMove(widget.windowHandle(), w->mapTo(&widget, p)); }
  // Takes a point of the window itself. Tests use it to put the pointer on an empty place, off the
  // control and its bubble.
  void hoverAt(QPoint p) { QTest::mouseMove(widget.windowHandle(), p); }
  void click(QWidget* w) {
    QTest::mouseClick(widget.windowHandle(), Qt::LeftButton, {}, w->mapTo(&widget, QPoint(5, 5)));
  }
};

QPointingDevice* touchScreen() {
  // Creating a touch device registers it with Qt, so one is made at first use and shared by the
  // tests that touch.
  static QPointingDevice* device = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
  return device;
}

}  // namespace

class TestVelkTooltip : public QObject {
  Q_OBJECT
 private slots:
  void cleanup();
  void emptyMessageDoesNothing();
  void hoverShowsAtOnceAndFades();
  void bubbleSitsAboveAndAimsAtTheControl();
  void restingOnTheBubbleKeepsIt();
  void hidingTheControlRemovesTheBubble();
  void leavingHidesAfterGrace();
  void reenteringWithinGraceKeepsIt();
  void onlyTheInnermostShows();
  void movingToAnotherTooltipSwapsAtOnce();
  void clickHidesUntilReentered();
  void longPressByTouch();
  void longPressDefaultShowDuration();
  void shortTouchShowsNothing();
  void mouseLongPressIsNoGesture();
  void longMessageWraps();
  void tallMessageScrolls();
  void flipsBelowWhenNoRoomAbove();
  void overflowTextTooltipOnlyWhenCut();
  void overflowTextLayout_data();
  void overflowTextLayout();
  void overflowTextSystemTooltip();
  void movedToAnotherWindowFollowsIt();
};

// Qt Test calls this after each test function, when the local window of that test is already gone.
// A tooltip that stayed in the list after its window was destroyed would fail here.
void TestVelkTooltip::cleanup() { QTRY_VERIFY(VelkTooltip::openedTooltips().isEmpty()); }

void TestVelkTooltip::emptyMessageDoesNothing() {
  Window win;
  auto* t = win.add(QString(), QPoint(100, 100));
  win.hover(t);
  QCOMPARE(t->status(), Status::dismissed);
  // The touch sequence sends its events when the temporary is destroyed, at the end of the
  // statement, so the press has arrived before the wait begins.
  QTest::touchEvent(&win.widget, touchScreen()).press(0, t->mapTo(&win.widget, QPoint(5, 5)));
  // Waits past the long press time, so a tooltip that reacted to the press would have shown by
  // now.
  QTest::qWait(VelkTooltip::kLongPressMs + 100);
  QTest::touchEvent(&win.widget, touchScreen()).release(0, t->mapTo(&win.widget, QPoint(5, 5)));
  QCOMPARE(t->status(), Status::dismissed);
  QVERIFY(!t->isBubbleShown());
  QCOMPARE(t->child()->size(), QSize(80, 30));
}

void TestVelkTooltip::hoverShowsAtOnceAndFades() {
  Window win;
  auto* t = win.add("Read the configuration", QPoint(100, 200));
  QElapsedTimer clock;
  clock.start();
  win.hover(t);
  QCOMPARE(t->status(), Status::forward);  // no wait before showing
  QVERIFY(t->isBubbleShown());
  QCOMPARE(VelkTooltip::openedTooltips(), QList<VelkTooltip*>{t});
  QTRY_COMPARE(t->status(), Status::completed);
  // The 10 ms taken off allow for a timer that fires a little early.
  QVERIFY(clock.elapsed() >= VelkTooltip::kFadeInMs - 10);
  QCOMPARE(t->bubble()->opacity(), 1.0);
  clock.restart();
  win.hoverAt(QPoint(500, 380));
  QTRY_COMPARE(t->status(), Status::dismissed);
  // Leaving costs the grace delay first and the fade out after it, so the two times add up.
  QVERIFY(clock.elapsed() >= VelkTooltip::kHideDelayMs + VelkTooltip::kFadeOutMs - 10);
  QVERIFY(!t->isBubbleShown());
}

void TestVelkTooltip::bubbleSitsAboveAndAimsAtTheControl() {
  Window win;
  auto* t = win.add("Read", QPoint(200, 200));
  win.hover(t);
  QWidget* box = t->bubbleBox();
  QVERIFY(box && box->isVisible());
  const QRect control = t->geometry();
  QCOMPARE(box->geometry().bottom() + 1 + 12, control.top());  // gap 12 above
  QVERIFY(std::abs(box->geometry().center().x() - control.center().x()) <= 1);
  QCOMPARE(t->bubble()->effectPlacement(), TooltipPlacement::top);
  const auto d = t->bubble()->decoration();
  QCOMPARE(d.color, QColor(0x05, 0x12, 0x23));
  QCOMPARE(d.style, PaintingStyle::fill);
  QCOMPARE(d.radius, 4.0);
  QVERIFY(d.shadows.isEmpty());
  // Leaves the control so that the bubble is on its way out when the test ends.
  win.hoverAt(QPoint(500, 380));
}

void TestVelkTooltip::restingOnTheBubbleKeepsIt() {
  Window win;
  auto* t = win.add("Bubble", QPoint(200, 200));
  win.hover(t);
  QTRY_COMPARE(t->status(), Status::completed);
  // The bubble counts as part of the hovered area: the pointer gets there within the grace delay,
  // and the wait below outlasts that delay to show that nothing hides it.
  win.hover(t->bubbleBox(), QPoint(4, 4));
  QTest::qWait(VelkTooltip::kHideDelayMs + 60);
  QCOMPARE(t->status(), Status::completed);
  win.hoverAt(QPoint(500, 380));
  QTRY_COMPARE(t->status(), Status::dismissed);
}

void TestVelkTooltip::hidingTheControlRemovesTheBubble() {
  Window win;
  auto* t = win.add("Gone", QPoint(200, 200));
  win.hover(t);
  QVERIFY(t->isBubbleShown());
  // Hiding the control drops the bubble at once, with no grace and no fade, and takes it off the
  // list of opened tooltips.
  t->hide();
  QCOMPARE(t->status(), Status::dismissed);
  QVERIFY(!t->isBubbleShown());
  QVERIFY(VelkTooltip::openedTooltips().isEmpty());
  t->show();
  // The pointer goes away first, so that the next hover is a fresh entry.
  win.hoverAt(QPoint(500, 380));
  win.hover(t);
  QCOMPARE(t->status(), Status::forward);
  win.hoverAt(QPoint(500, 380));
}

void TestVelkTooltip::leavingHidesAfterGrace() {
  Window win;
  auto* t = win.add("Grace", QPoint(200, 200));
  win.hover(t);
  QTRY_COMPARE(t->status(), Status::completed);
  QElapsedTimer clock;
  clock.start();
  win.hoverAt(QPoint(500, 380));
  // The pending timer is the grace delay, and until it fires the bubble stays fully shown.
  QVERIFY(t->isTimerPending());
  QTest::qWait(40);
  // A busy machine can stretch the 40 ms wait beyond the delay, and then the bubble may rightly be
  // fading. The status is therefore checked only while the clock is still short of it.
  if (clock.elapsed() < VelkTooltip::kHideDelayMs - 10) QCOMPARE(t->status(), Status::completed);
  QTRY_COMPARE(t->status(), Status::reverse);
  QVERIFY(clock.elapsed() >= VelkTooltip::kHideDelayMs - 5);
  QTRY_COMPARE(t->status(), Status::dismissed);
}

void TestVelkTooltip::reenteringWithinGraceKeepsIt() {
  Window win;
  auto* t = win.add("Grace", QPoint(200, 200));
  win.hover(t);
  QTRY_COMPARE(t->status(), Status::completed);
  win.hoverAt(QPoint(500, 380));
  win.hover(t, QPoint(10, 10));
  // Coming back stops the timer itself, and doesn't merely show the bubble again after it has
  // started to fade.
  QVERIFY(!t->isTimerPending());
  QTest::qWait(VelkTooltip::kHideDelayMs + 60);
  QCOMPARE(t->status(), Status::completed);
  win.hoverAt(QPoint(500, 380));
}

void TestVelkTooltip::onlyTheInnermostShows() {
  Window win;
  auto* panel = new QWidget;
  panel->setFixedSize(300, 120);
  auto* outer = new VelkTooltip(panel, VelkTooltip::standard("Outer", TooltipPlacement::top, 12), &win.widget);
  outer->setGeometry(100, 200, 300, 120);
  outer->show();
  // The inner tooltip covers (20, 20) to (100, 50) of the panel, so a pointer there is over both
  // controls. The later point (250, 100) is over the outer one alone.
  auto* inner = win.add("Inner", QPoint(20, 20), panel);
  win.hover(inner);
  QCOMPARE(inner->status(), Status::forward);
  QCOMPARE(outer->status(), Status::dismissed);
  QTRY_COMPARE(inner->status(), Status::completed);
  // Onto the outer control only: the inner bubble goes at once, the outer shows.
  win.hover(panel, QPoint(250, 100));
  QCOMPARE(inner->status(), Status::reverse);
  QCOMPARE(outer->status(), Status::forward);
  win.hoverAt(QPoint(580, 10));
}

void TestVelkTooltip::movingToAnotherTooltipSwapsAtOnce() {
  Window win;
  auto* a = win.add("First", QPoint(100, 200));
  // The first control is 80 px wide and starts at 100, so this one begins exactly where it ends,
  // and the pointer crosses with no gap between them.
  auto* b = win.add("Second", QPoint(180, 200));
  win.hover(a);
  QTRY_COMPARE(a->status(), Status::completed);
  win.hover(b);
  // The entry of another tooltip sends the first one out without its grace delay, so the two fades
  // overlap.
  QCOMPARE(a->status(), Status::reverse);
  QCOMPARE(b->status(), Status::forward);
  QTRY_COMPARE(a->status(), Status::dismissed);
  // Once its fade out has ended the first tooltip is off the list, and only the hovered one is
  // left.
  QCOMPARE(VelkTooltip::openedTooltips(), QList<VelkTooltip*>{b});
  win.hoverAt(QPoint(580, 10));
}

void TestVelkTooltip::clickHidesUntilReentered() {
  Window win;
  auto* t = win.add("Click me", QPoint(200, 200));
  win.hover(t);
  QTRY_COMPARE(t->status(), Status::completed);
  win.click(t);
  // A click starts the fade out at once, although the pointer is still on the control.
  QCOMPARE(t->status(), Status::reverse);
  QTRY_COMPARE(t->status(), Status::dismissed);
  // Moves within the control must not bring the bubble back. Only leaving and entering again does,
  // as the last steps show.
  win.hover(t, QPoint(20, 10));
  win.hover(t, QPoint(30, 12));
  QTest::qWait(30);
  QCOMPARE(t->status(), Status::dismissed);
  win.hoverAt(QPoint(500, 380));
  win.hover(t, QPoint(20, 10));
  QCOMPARE(t->status(), Status::forward);
  win.hoverAt(QPoint(500, 380));
}

void TestVelkTooltip::longPressByTouch() {
  Window win;
  auto* t = win.add("Pressed long", QPoint(200, 200));
  auto options = t->options();
  // How long the bubble stays after the finger is lifted, not how long it shows in all.
  options.showDurationMs = 300;
  t->setOptions(options);
  const QPoint at = t->mapTo(&win.widget, QPoint(10, 10));
  QElapsedTimer clock;
  clock.start();
  QTest::touchEvent(&win.widget, touchScreen()).press(0, at);
  // Unlike a hover, a touch shows nothing at first: the long press time has to pass.
  QCOMPARE(t->status(), Status::dismissed);
  QTRY_VERIFY(t->status() != Status::dismissed);
  QVERIFY(clock.elapsed() >= VelkTooltip::kLongPressMs - 10);
  QTRY_COMPARE(t->status(), Status::completed);
  QTest::qWait(200);
  QCOMPARE(t->status(), Status::completed);  // stays while pressed
  QTest::touchEvent(&win.widget, touchScreen()).release(0, at);
  clock.restart();
  // Lifting the finger doesn't hide the bubble; it starts the show time, which the clock measures
  // from here.
  QCOMPARE(t->status(), Status::completed);
  QTRY_COMPARE(t->status(), Status::reverse);
  QVERIFY(clock.elapsed() >= 290);
  QTRY_COMPARE(t->status(), Status::dismissed);
}

void TestVelkTooltip::longPressDefaultShowDuration() {
  Window win;
  auto* t = win.add("Default", QPoint(200, 200));
  const QPoint at = t->mapTo(&win.widget, QPoint(10, 10));
  QTest::touchEvent(&win.widget, touchScreen()).press(0, at);
  // No show duration is set on this tooltip, so after the release the default one must apply.
  QTRY_COMPARE(t->status(), Status::completed);
  QTest::touchEvent(&win.widget, touchScreen()).release(0, at);
  // Started just after the release, so the measured time can fall slightly short of the default,
  // which the 10 ms below allow for.
  QElapsedTimer clock;
  clock.start();
  QTRY_COMPARE_WITH_TIMEOUT(t->status(), Status::reverse, testsupport::kAwaitTimeoutMs);
  QVERIFY(clock.elapsed() >= VelkTooltip::kDefaultShowDurationMs - 10);
}

void TestVelkTooltip::shortTouchShowsNothing() {
  Window win;
  auto* t = win.add("Quick", QPoint(200, 200));
  const QPoint at = t->mapTo(&win.widget, QPoint(10, 10));
  QTest::touchEvent(&win.widget, touchScreen()).press(0, at);
  QTest::qWait(100);
  QTest::touchEvent(&win.widget, touchScreen()).release(0, at);
  // Waits a whole long press time after the release, so a timer that was not stopped by it would
  // have fired.
  QTest::qWait(VelkTooltip::kLongPressMs);
  QCOMPARE(t->status(), Status::dismissed);
  // Moving away before the time cancels as well.
  QTest::touchEvent(&win.widget, touchScreen()).press(0, at);
  // Forty pixels take the touch from x = 10 to x = 50, still inside the 80 px wide control. It is
  // the distance moved that cancels the press, not leaving the control.
  QTest::touchEvent(&win.widget, touchScreen()).move(0, at + QPoint(40, 0));
  QTest::qWait(VelkTooltip::kLongPressMs + 100);
  QTest::touchEvent(&win.widget, touchScreen()).release(0, at + QPoint(40, 0));
  QCOMPARE(t->status(), Status::dismissed);
}

void TestVelkTooltip::mouseLongPressIsNoGesture() {
  Window win;
  auto* t = win.add("Mouse", QPoint(200, 200));
  win.hover(t);
  QTest::mousePress(win.widget.windowHandle(), Qt::LeftButton, {}, t->mapTo(&win.widget, QPoint(5, 5)));
  // Keeps the button down for longer than a long press. The press has dismissed the bubble, and
  // holding the mouse must not bring it back as holding a finger would.
  QTest::qWait(VelkTooltip::kLongPressMs + 100);
  QCOMPARE(t->status(), Status::dismissed);
  QTest::mouseRelease(win.widget.windowHandle(), Qt::LeftButton, {}, t->mapTo(&win.widget, QPoint(5, 5)));
  win.hoverAt(QPoint(500, 380));
}

void TestVelkTooltip::longMessageWraps() {
  Window win;
  // Twenty repeats make 280 characters, far too many for one line within the default width limit
  // of 320.
  const QString message = QString("Configuration ").repeated(20);
  auto* t = win.add(message, QPoint(200, 300));
  win.hover(t);
  const QRect box = t->bubbleBox()->geometry();
  QVERIFY(box.width() <= 320);
  QVERIFY(box.width() > 200);
  // More than three text lines high, which proves that the message was wrapped and not cut.
  QVERIFY(box.height() > 3 * QFontMetrics(kitFont(14)).height());
  auto options = t->options();
  options.maxWidth = 160;
  // New options apply to a bubble that is already shown: its width is checked straight after,
  // without waiting or hovering again.
  t->setOptions(options);
  QVERIFY(t->bubbleBox()->width() <= 160);
  win.hoverAt(QPoint(580, 10));
}

void TestVelkTooltip::tallMessageScrolls() {
  // At 200 px high, this window is too low for the message, so the bubble is held to the window's
  // height and the rest of the text has to scroll.
  Window win(QSize(400, 200));
  auto* t = win.add(QString("Long text that goes on. ").repeated(60), QPoint(150, 100));
  win.hover(t);
  QWidget* box = t->bubbleBox();
  QCOMPARE(box->height(), 200);
  auto* scroll = box->findChild<QScrollArea*>();
  QVERIFY(scroll);
  // The scroll range may be known only after the layout has run, so this waits for it.
  QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
  // The bubble fills the whole height here, so the free point lies beside it: centred on x = 190
  // and at most 320 wide, it ends near 350, short of 390.
  win.hoverAt(QPoint(390, 5));
}

void TestVelkTooltip::flipsBelowWhenNoRoomAbove() {
  Window win;
  auto* t = win.add("Below", QPoint(200, 10));
  win.hover(t);
  QCOMPARE(t->bubble()->effectPlacement(), TooltipPlacement::bottom);
  // The control starts at 10 and is 30 high, so bottom() is 39 and the bubble has to start at 39 +
  // 1 + 12 = 52.
  QCOMPARE(t->bubbleBox()->geometry().top(), t->geometry().bottom() + 1 + 12);
  win.hoverAt(QPoint(500, 380));
}

void TestVelkTooltip::overflowTextTooltipOnlyWhenCut() {
  Window win;
  OverflowText::Options o;
  o.text = "Tracker 861234567890123 on COM7";
  o.style = TextStyle{kitFont(14), QColor(0x05, 0x12, 0x23)};
  auto* text = new OverflowText(o, &win.widget);
  text->setGeometry(50, 200, 500, 20);
  text->show();
  QVERIFY(!text->isElided());
  // While the text fits, its tooltip has an empty message, and hovering then shows nothing.
  QVERIFY(text->tooltip()->options().message.isEmpty());
  win.hover(text, QPoint(10, 5));
  QCOMPARE(text->tooltip()->status(), Status::dismissed);
  win.hoverAt(QPoint(580, 10));
  // The text is laid out again within the resize, so the cut and the tooltip's message can be read
  // right after it.
  text->resize(80, 20);
  QVERIFY(text->isElided());
  // 0x2026 is the ellipsis character, which ends the cut line in place of the text left out.
  QVERIFY(text->displayedLines().first().endsWith(QChar(0x2026)));
  QCOMPARE(text->tooltip()->options().message, o.text);
  // The text widget sets its own gap, side and show time for the tooltip, unlike the controls
  // above with 12 and top.
  QCOMPARE(text->tooltip()->options().gap, 16.0);
  QCOMPARE(text->tooltip()->options().placement, TooltipPlacement::bottom);
  QCOMPARE(text->tooltip()->options().showDurationMs, std::optional<int>(1000));
  win.hover(text, QPoint(10, 5));
  QCOMPARE(text->tooltip()->status(), Status::forward);
  win.hoverAt(QPoint(580, 10));
  QTRY_COMPARE(text->tooltip()->status(), Status::dismissed);
  text->resize(500, 20);  // a wider window removes it
  QVERIFY(text->tooltip()->options().message.isEmpty());
}

void TestVelkTooltip::overflowTextLayout_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("maxLines");
  QTest::addColumn<double>("width");
  // The number of lines laid out, which is not always the number allowed: an empty text gives none
  // at all.
  QTest::addColumn<int>("lines");
  QTest::addColumn<bool>("elided");
  QTest::newRow("fits on one line") << "Short" << 1 << 200.0 << 1 << false;
  QTest::newRow("cut on one line") << "A description that is far too long" << 1 << 80.0 << 1 << true;
  QTest::newRow("two lines fit") << "Two short lines here" << 2 << 100.0 << 2 << false;
  QTest::newRow("cut after two lines") << QString("word ").repeated(30) << 2 << 100.0 << 2 << true;
  // Neither this word nor the Chinese text below has a space to break at, so the cut has to fall
  // between characters.
  QTest::newRow("one unbroken word") << "861234567890123456789012345" << 1 << 60.0 << 1 << true;
  QTest::newRow("Chinese text") << "设备配置文件已成功保存到本地" << 1 << 60.0 << 1 << true;
  QTest::newRow("empty") << "" << 1 << 60.0 << 0 << false;
}

void TestVelkTooltip::overflowTextLayout() {
  QFETCH(QString, text);
  QFETCH(int, maxLines);
  QFETCH(double, width);
  QFETCH(int, lines);
  QFETCH(bool, elided);
  const QFont font = kitFont(14);
  const auto layout = OverflowText::layoutText(text, font, maxLines, width);
  QCOMPARE(layout.lines.size(), lines);
  QCOMPARE(layout.elided, elided);
  // No line may be wider than the given width, the added ellipsis included. Half a pixel is left
  // for the rounding of fractional text widths.
  for (const QString& line : layout.lines) QVERIFY(QFontMetricsF(font).horizontalAdvance(line) <= width + 0.5);
}

void TestVelkTooltip::overflowTextSystemTooltip() {
  Window win;
  OverflowText::Options o;
  o.text = "A long description for the plain tooltip";
  o.style = TextStyle{kitFont(14), QColor(0x05, 0x12, 0x23)};
  o.useSystemTooltip = true;
  auto* text = new OverflowText(o, &win.widget);
  text->setGeometry(50, 200, 90, 20);
  text->show();
  QVERIFY(text->isElided());
  // The widget's own tooltip keeps an empty message even though the text is cut, so it doesn't
  // show beside Qt's plain one.
  QVERIFY(text->tooltip()->options().message.isEmpty());
  QElapsedTimer clock;
  clock.start();
  win.hover(text, QPoint(10, 5));
  QTRY_VERIFY(QToolTip::isVisible());
  // The plain tooltip waits before it shows, unlike the bubble, which starts its fade at once.
  QVERIFY(clock.elapsed() >= OverflowText::kSystemTooltipWaitMs - 10);
  QCOMPARE(QToolTip::text(), o.text);
  // The pointer hasn't moved since, so the tooltip has to go by itself after its time.
  QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), testsupport::kAwaitTimeoutMs);
  win.hoverAt(QPoint(580, 10));
}

// A tooltip moved into another window is driven there, also once the window it was shown in has gone; a press in
// any window dismisses a shown bubble.
void TestVelkTooltip::movedToAnotherWindowFollowsIt() {
  auto first = std::make_unique<Window>();
  Window second(QSize(400, 300));
  auto* t = first->add("Moved", QPoint(100, 100));
  first->hover(t);
  QVERIFY(t->isBubbleShown());
  // A press on an empty place of the other window is enough to dismiss the bubble.
  QTest::mouseClick(second.widget.windowHandle(), Qt::LeftButton, {}, QPoint(350, 250));
  QTRY_COMPARE(t->status(), Status::dismissed);

  // The new parent takes over ownership, so destroying the first window below leaves the tooltip
  // alive. Changing the parent also hides a widget, which is why it is shown again.
  t->setParent(&second.widget);
  t->setGeometry(QRect(QPoint(50, 50), QSize(80, 30)));
  t->show();
  first.reset();
  // Puts the pointer on an empty place of the second window first, so the hover that follows
  // enters the control from outside.
  second.hoverAt(QPoint(350, 250));
  second.hover(t);
  QCOMPARE(t->status(), Status::forward);
  second.hoverAt(QPoint(350, 250));
  QTRY_COMPARE(t->status(), Status::dismissed);
}

KORVANE_TEST_MAIN(TestVelkTooltip)
#include "test_velk_tooltip.moc"
