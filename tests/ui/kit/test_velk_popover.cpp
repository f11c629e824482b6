/*
 * Drives a popover through window events and its controller, and checks when it opens, where its
 * panel lands and what closes it. A fixture builds the window, the popover and its two buttons,
 * and counts the open and close callbacks. The usual path is to open, wait until the status is
 * completed, cause a close, and see the status turn to reverse and the close count rise after the
 * fade out. Fades run on the event loop, so immediate effects are compared directly and later ones
 * with the QTRY macros.
 */
#include <QElapsedTimer>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <QWindow>

#include "support/await_task.h"
#include "support/harness.h"
#include "ui/kit/bubble_overlay.h"
#include "ui/kit/common_button.h"
#include "ui/kit/fade_animation.h"
#include "ui/kit/velk_popover.h"

using Status = FadeAnimation::Status;

namespace {

// A popover whose control opens it and whose panel holds a label and a button that closes it.
struct Fixture {
  // Declared first and so destroyed last. Without another host it is the parent of the popover and
  // deletes it.
  QWidget window;
  VelkPopover* popover = nullptr;
  CommonButton* openButton = nullptr;
  CommonButton* closeButton = nullptr;
  // Counts the runs of onOpen, as closed does for onClose, so tests can tell a callback that runs
  // twice from one that runs once.
  int opened = 0;
  int closed = 0;

  // The position is in the coordinates of the host, or of the fixture's own window when none is
  // given. With a host in another window clickAt can't be used on the popover's widgets, since
  // mapTo needs a parent chain that leads up to this window.
  explicit Fixture(QPoint at = QPoint(250, 300), QWidget* host = nullptr) {
    window.resize(600, 400);
    VelkPopover::Options o;
    // The builder receives the controller by shared pointer and the button's callback holds on to
    // it, so the button needs no pointer to the popover.
    o.builder = [this](std::shared_ptr<PopoverController> c) {
      auto opts = CommonButton::toolbar("Timer send");
      opts.onPressed = [c] { c->open(); };
      openButton = new CommonButton(opts);
      return openButton;
    };
    // Sets closeButton when the panel is built, so a test may use that pointer only after it has
    // opened the popover.
    o.overlayBuilder = [this](std::shared_ptr<PopoverController> c) {
      auto* panel = new QWidget;
      auto* layout = new QVBoxLayout(panel);
      layout->setContentsMargins(12, 12, 12, 12);
      layout->addWidget(new QLabel("Interval (ms)"));
      auto opts = CommonButton::primary("Done");
      opts.onPressed = [c] { c->close(); };
      closeButton = new CommonButton(opts);
      layout->addWidget(closeButton);
      return panel;
    };
    o.onOpen = [this] { ++opened; };
    o.onClose = [this] { ++closed; };
    popover = new VelkPopover(o, host ? host : &window);
    popover->move(at);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
  }
  // The point is relative to the widget. The click goes to the platform window, so Qt itself picks
  // the widget under that point, and whatever lies on top there receives it.
  void clickAt(QWidget* w, QPoint p = QPoint(5, 5)) {
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, w->mapTo(&window, p));
  }
};

}  // namespace

class TestVelkPopover : public QObject {
  Q_OBJECT
 private slots:
  void opensAboveItsControl();
  void outsideClickClosesAndOnCloseRunsOnceAfterFade();
  void insideClicksKeepItOpen();
  void contentClosesIt();
  void scrollOfEnclosingListCloses();
  void windowResizeCloses();
  void placedBelowWhenNoRoomAbove();
  void closeWhileOpeningFadesOut();
  void openWhileClosingFinishesClosing();
  void disposedWhileOpen();
  void eachWindowWatchesItsOwn();
  void bubbleDrawnOnceWhileItsSurroundingsMove();
};

void TestVelkPopover::opensAboveItsControl() {
  Fixture f;
  f.clickAt(f.openButton);
  // Opening takes effect within the click: the popover counts as open and its fade has started
  // before the event loop runs again.
  QVERIFY(f.popover->isOpen());
  QCOMPARE(f.opened, 1);
  QCOMPARE(f.popover->status(), Status::forward);
  QWidget* box = f.popover->panelBox();
  QVERIFY(box && box->isVisible());
  const QRect control(f.popover->mapTo(&f.window, QPoint(0, 0)), f.popover->size());
  // QRect::bottom() is the last row inside the rectangle, so + 1 gives the first row below it, and
  // 12 is the gap. With the control's top at 300, the box must end at row 287: 287 + 1 + 12 = 300.
  QCOMPARE(box->geometry().bottom() + 1 + 12, control.top());
  // Centres are whole pixels, so an odd and an even width can put them one apart.
  QVERIFY(std::abs(box->geometry().center().x() - control.center().x()) <= 1);
  const auto d = f.popover->panel()->decoration();
  QCOMPARE(d.color, QColor(Qt::white));
  QCOMPARE(d.borderColor, QColor(0xE4, 0xE7, 0xED));
  QCOMPARE(d.style, PaintingStyle::stroke);
  QCOMPARE(d.shadows.size(), 1);
  QCOMPARE(d.shadows.first().offset, QPointF(0, 2));
  QCOMPARE(d.shadows.first().blurRadius, 6.0);
  QVERIFY(box->width() <= 300);
  QTRY_COMPARE(f.popover->status(), Status::completed);
  // The builder is static, so the second set of colours is checked by calling it with the last
  // flag on, without another popover.
  const auto dark = VelkPopover::defaultDecorationBuilder(PopoverDecoration{TooltipPlacement::top, {}, {}, true});
  QCOMPARE(dark.color, QColor(0x30, 0x31, 0x33));
  QCOMPARE(dark.borderColor, QColor(0x41, 0x42, 0x43));
}

void TestVelkPopover::outsideClickClosesAndOnCloseRunsOnceAfterFade() {
  Fixture f;
  f.popover->controller()->open();
  QTRY_COMPARE(f.popover->status(), Status::completed);
  QElapsedTimer clock;
  clock.start();
  // This point is far from the control at (250, 300) and from the panel above it.
  QTest::mouseClick(f.window.windowHandle(), Qt::LeftButton, {}, QPoint(560, 30));
  QCOMPARE(f.popover->status(), Status::reverse);
  QCOMPARE(f.closed, 0);  // not when close is called
  // The popover counts as open until the fade out has ended, which is also when onClose runs.
  QVERIFY(f.popover->isOpen());
  QTRY_COMPARE(f.closed, 1);
  // The clock started before the click, so this shows that onClose waited for the fade and didn't
  // run early.
  QVERIFY(clock.elapsed() >= 240);
  QVERIFY(!f.popover->isOpen());
  // Closing a closed popover must do nothing. The wait gives a second onClose time to arrive
  // before the count is read.
  f.popover->controller()->close();
  QTest::qWait(50);
  QCOMPARE(f.closed, 1);
}

void TestVelkPopover::insideClicksKeepItOpen() {
  Fixture f;
  f.clickAt(f.openButton);
  QTRY_COMPARE(f.popover->status(), Status::completed);
  // The content has margins of 12 px, so (4, 4) hits the panel itself and neither its label nor
  // its button.
  f.clickAt(f.popover->panelBox(), QPoint(4, 4));
  f.clickAt(f.openButton);  // the control again: open does nothing while open
  QTest::qWait(30);
  QCOMPARE(f.popover->status(), Status::completed);
  QCOMPARE(f.opened, 1);
  QCOMPARE(f.closed, 0);
}

void TestVelkPopover::contentClosesIt() {
  Fixture f;
  f.clickAt(f.openButton);
  QTRY_COMPARE(f.popover->status(), Status::completed);
  f.clickAt(f.closeButton);
  // The button's callback closes through the controller, and the fade out starts within the click.
  QCOMPARE(f.popover->status(), Status::reverse);
  QTRY_COMPARE(f.closed, 1);
  QTest::qWait(50);
  QCOMPARE(f.closed, 1);
}

void TestVelkPopover::scrollOfEnclosingListCloses() {
  QWidget window;
  window.resize(600, 400);
  auto* list = new QScrollArea(&window);
  list->setGeometry(0, 0, 600, 400);
  auto* rows = new QWidget;
  // The content is 2000 px tall in a view of 400, which gives the list the room to scroll that
  // this test needs.
  rows->setFixedSize(580, 2000);
  list->setWidget(rows);
  // The popover is a child of the scrolled rows, so it lives in the local window. The fixture's
  // own window only stands beside it.
  Fixture f(QPoint(250, 300), rows);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  f.popover->controller()->open();
  QTRY_COMPARE(f.popover->status(), Status::completed);
  // Scrolling moves the control away from under its panel, and the close starts within this call.
  list->verticalScrollBar()->setValue(40);
  QCOMPARE(f.popover->status(), Status::reverse);
  QTRY_COMPARE(f.closed, 1);
  // Opening again after the scroll records the new offset.
  f.popover->controller()->open();
  QTRY_COMPARE(f.popover->status(), Status::completed);
  // The bar already stands at 40, so nothing moves and the popover has to stay open.
  list->verticalScrollBar()->setValue(40);
  QCOMPARE(f.popover->status(), Status::completed);
  // A wheel over the panel never reaches the list around the control.
  QWidget* box = f.popover->panelBox();
  // One wheel notch, sent to the panel box by hand. Qt offers a wheel event that a widget doesn't
  // accept to its parents in turn, so the unchanged bar below shows that it went no further than
  // the panel.
  QWheelEvent wheel(QPointF(5, 5), box->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(box, &wheel);
  QCOMPARE(list->verticalScrollBar()->value(), 40);
  QCOMPARE(f.popover->status(), Status::completed);
  // This time the offset does change, from 40 back to 0, so the popover closes for the second
  // time.
  list->verticalScrollBar()->setValue(0);
  QTRY_COMPARE(f.closed, 2);
}

void TestVelkPopover::windowResizeCloses() {
  Fixture f;
  f.popover->controller()->open();
  QTRY_COMPARE(f.popover->status(), Status::completed);
  f.window.resize(700, 450);
  QTRY_COMPARE(f.closed, 1);
}

void TestVelkPopover::placedBelowWhenNoRoomAbove() {
  // Ten pixels above the control are less than the gap of 12 alone, so no panel fits there,
  // whatever its height.
  Fixture f(QPoint(250, 10));
  f.popover->controller()->open();
  QCOMPARE(f.popover->panel()->effectPlacement(), TooltipPlacement::bottom);
  const QRect control(f.popover->mapTo(&f.window, QPoint(0, 0)), f.popover->size());
  QCOMPARE(f.popover->panelBox()->geometry().top(), control.bottom() + 1 + 12);
  // The decoration is told the side that was chosen, not the one asked for.
  QCOMPARE(f.popover->panel()->decoration().placement, TooltipPlacement::bottom);
  // With the panel below a control at the top, a free point is taken near the lower right corner.
  QTest::mouseClick(f.window.windowHandle(), Qt::LeftButton, {}, QPoint(560, 380));
  QTRY_COMPARE(f.closed, 1);
}

// The fade out starts from the opacity reached, not from fully shown: closed while the fade in is under way, the
// fade out runs only the share of its duration that leads back from there.
void TestVelkPopover::closeWhileOpeningFadesOut() {
  Fixture f;
  // Looks at direct children only, so that a fade belonging to a widget deeper inside the popover
  // isn't picked up instead.
  auto* fade = f.popover->findChild<FadeAnimation*>(QString(), Qt::FindDirectChildrenOnly);
  QVERIFY(fade);
  auto* animation = fade->findChild<QVariantAnimation*>();
  QVERIFY(animation);
  bool closing = false;
  double reached = -1;
  int fadeOutMs = -1;
  Status afterClose = Status::dismissed;
  // Declared after the variables the lambdas capture, so it is destroyed before them and takes the
  // connection and a queued call with it.
  QObject watcher;
  QObject::connect(fade, &FadeAnimation::valueChanged, &watcher, [&](double) {
    // Lets through one step only, the first whose value lies strictly between 0 and 1.
    if (closing || fade->value() <= 0 || fade->value() >= 1) return;
    // As a press does: from the event loop, between two steps of the fade.
    closing = true;
    QMetaObject::invokeMethod(
        &watcher,
        [&] {
          reached = fade->value();
          f.popover->controller()->close();
          afterClose = f.popover->status();
          // Read straight after close(), when the animation is already set up for the way back, so
          // this is the length of the fade out.
          fadeOutMs = animation->duration();
        },
        Qt::QueuedConnection);
  });
  f.popover->controller()->open();
  QTRY_VERIFY(reached >= 0 || f.popover->status() == Status::completed);
  // On a slow machine the fade can jump from start to end, which leaves reached at -1, or it can
  // finish before the queued call runs, which makes reached 1. Neither case says anything about
  // closing midway.
  if (reached < 0 || reached >= 1) QSKIP("the fade in ended before the close: there was no midway to close at");
  QCOMPARE(afterClose, Status::reverse);
  const int full = VelkPopover::Options().reverseDurationMs;
  QVERIFY2(fadeOutMs > 0 && fadeOutMs < full, qPrintable(QStringLiteral("%1 of %2 ms").arg(fadeOutMs).arg(full)));
  QTRY_COMPARE(f.closed, 1);
}

void TestVelkPopover::openWhileClosingFinishesClosing() {
  Fixture f;
  f.popover->controller()->open();
  QTRY_COMPARE(f.popover->status(), Status::completed);
  f.popover->controller()->close();
  // An open during the fade out is dropped, not kept for later: the count stays at 1 and the
  // popover ends up closed.
  f.popover->controller()->open();
  QCOMPARE(f.popover->status(), Status::reverse);
  QCOMPARE(f.opened, 1);
  QTRY_COMPARE(f.closed, 1);
  QVERIFY(!f.popover->isOpen());
}

void TestVelkPopover::disposedWhileOpen() {
  auto f = std::make_unique<Fixture>();
  f->popover->controller()->open();
  // Held apart from the popover, so the controller can still be asked and called after the popover
  // has been deleted.
  auto controller = f->popover->controller();
  int* closed = &f->closed;
  // Deleting a child takes it out of its parent, so the window won't delete it again. The
  // fixture's pointer must not be used from here on.
  delete f->popover;
  QCOMPARE(*closed, 0);
  QVERIFY(!controller->isAttached());
  // Both calls must be harmless on a detached controller. The wait then gives a fade that might
  // still be running time to call onClose.
  controller->open();
  controller->close();
  QTest::qWait(300);
  QCOMPARE(*closed, 0);
}

// Each window's popovers are watched by that window's hub: a click in another window still closes them, a
// window gone with its hub leaves the other windows' popovers working.
void TestVelkPopover::eachWindowWatchesItsOwn() {
  // Held by pointer so that this window can be destroyed in the middle of the test.
  auto first = std::make_unique<Fixture>();
  Fixture second(QPoint(100, 300));
  first->popover->controller()->open();
  second.popover->controller()->open();
  QTRY_COMPARE(second.popover->status(), Status::completed);
  // The click is outside the second popover, and for the first it is in a foreign window. It must
  // close both.
  QTest::mouseClick(second.window.windowHandle(), Qt::LeftButton, {}, QPoint(560, 30));
  QTRY_COMPARE(first->closed, 1);
  QTRY_COMPARE(second.closed, 1);

  first->popover->controller()->open();
  QTRY_COMPARE(first->popover->status(), Status::completed);
  // The window goes while its popover is still open, so whatever watches it has to let go of an
  // open popover too.
  first.reset();
  second.clickAt(second.openButton);
  QTRY_COMPARE(second.popover->status(), Status::completed);
  QTest::mouseClick(second.window.windowHandle(), Qt::LeftButton, {}, QPoint(560, 30));
  QTRY_COMPARE(second.closed, 2);
}

// The panel's bubble (box, arrow, shadow) is drawn once when it opens: the steps of its fade and a control that
// animates beneath its shadow (as a running light button does) repaint the backdrop, which shows that drawing again.
void TestVelkPopover::bubbleDrawnOnceWhileItsSurroundingsMove() {
  Fixture f;
  f.popover->controller()->open();
  BubbleOverlay* panel = f.popover->panel();
  // The backdrop has to overlap the control, or updates of the button would not repaint it and the
  // test would prove nothing.
  QVERIFY(
      panel->backdrop()->geometry().intersects(QRect(f.popover->mapTo(&f.window, QPoint(0, 0)), f.popover->size())));

  // The drawing each repaint of the backdrop finds (the one made at an earlier repaint; none before the first).
  struct Repaints : QObject {
    BubbleOverlay* panel;
    QList<qint64> drawings;
    int afterFade = 0;
    VelkPopover* popover;
    Repaints(BubbleOverlay* p, VelkPopover* v) : panel(p), popover(v) {}
    // A filter runs before the widget handles the event, so the image seen here stems from an
    // earlier repaint. Returning false lets the painting go on.
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() != QEvent::Paint) return false;
      // The cache key of a QImage changes when the image is replaced or drawn on, so equal keys
      // mean the very same drawing.
      if (!panel->bubbleImage().image().isNull()) drawings << panel->bubbleImage().image().cacheKey();
      if (popover->status() == Status::completed) ++afterFade;
      return false;
    }
  } repaints(panel, f.popover);
  panel->backdrop()->installEventFilter(&repaints);

  QVariantAnimation beneath;
  beneath.setStartValue(0.0);
  beneath.setEndValue(1.0);
  beneath.setDuration(400);
  // A loop count of -1 repeats until stop(), so the button keeps asking for repaints however long
  // the fade takes.
  beneath.setLoopCount(-1);
  connect(&beneath, &QVariantAnimation::valueChanged, f.openButton, [&f] { f.openButton->update(); });
  beneath.start();
  // Once the fade has completed it causes no more steps, so repaints counted from then on come
  // from what moves beneath.
  QTRY_VERIFY_WITH_TIMEOUT(repaints.afterFade >= 5, testsupport::kAwaitTimeoutMs);
  beneath.stop();
  // Adds the drawing left by the last repaint, which the filter, running before each paint, could
  // not have seen.
  repaints.drawings << panel->bubbleImage().image().cacheKey();
  const QSet<qint64> distinct(repaints.drawings.cbegin(), repaints.drawings.cend());
  QVERIFY2(distinct.size() == 1, qPrintable(QStringLiteral("%1 drawings of the bubble in %2 repaints")
                                                .arg(distinct.size())
                                                .arg(repaints.drawings.size())));
}

KORVANE_TEST_MAIN(TestVelkPopover)
#include "test_velk_popover.moc"
