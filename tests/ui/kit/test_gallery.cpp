/*
 * Puts the kit's widgets on grey pages, brings them into a given state and saves pictures for the
 * eye; the checks in code mostly confirm that the state was reached. A page is shown and exposed
 * before events are sent to it, and animations are given time to finish before the picture is
 * taken. Tooltips and popovers are followed through their fade status. Pages live on the stack and
 * own the widgets placed on them.
 */
#include <QEnterEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>
#include <QWindow>

#include "support/harness.h"
#include "ui/kit/bubble_box_painter.h"
#include "ui/kit/bubble_overlay.h"
#include "ui/kit/common_button.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/overflow_text.h"
#include "ui/kit/popover_position_delegate.h"
#include "ui/kit/toggle_switch.h"
#include "ui/kit/velk_popover.h"
#include "ui/kit/velk_tooltip.h"

namespace {

const QColor kPage(0xF5, 0xF7, 0xFA);

void paintPage(QWidget* w) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, kPage);
  w->setPalette(p);
  w->setAutoFillBackground(true);
}

QLabel* caption(const QString& text) {
  auto* label = new QLabel(text);
  label->setFont(kitFont(12));
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, QColor(0x90, 0x93, 0x99));
  label->setPalette(p);
  return label;
}

QIcon plusIcon(const QColor& color) {
  // 32 pixels at ratio 2 make 16 logical units, so the strokes run from 3 to 13 and cross at (8,
  // 8). The ratio is set before the painter opens, which therefore draws in those units.
  QPixmap pixmap(32, 32);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(8, 3), QPointF(8, 13));
  p.drawLine(QPointF(3, 8), QPointF(13, 8));
  return QIcon(pixmap);
}

// The wait keeps the event loop turning, so running animations go on and repaint; a blocking sleep
// would freeze them.
void settle() { QTest::qWait(320); }

}  // namespace

class TestGallery : public QObject {
  Q_OBJECT
 private slots:
  void buttons();
  void buttonMenu();
  void toggles();
  void tooltipBubbles();
  void popoverPanel();
  void bubblePlacements();
  void overflowTexts();
};

void TestGallery::buttons() {
  QWidget page;
  paintPage(&page);
  auto* grid = new QGridLayout(&page);
  grid->setContentsMargins(24, 20, 24, 24);
  grid->setHorizontalSpacing(24);
  grid->setVerticalSpacing(14);
  const QStringList states = {"normal", "hover", "pressed"};
  // Row 0 holds the state captions and column 0 the row names, hence the + 1 on the indexes here
  // and below.
  for (int c = 0; c < states.size(); ++c) grid->addWidget(caption(states[c]), 0, c + 1);
  struct Row {
    QString name;
    CommonButton::Options options;
  };
  auto withIcon = CommonButton::toolbar("新建配置");
  withIcon.icon = plusIcon(QColor(0x05, 0x12, 0x23));
  const QList<Row> rows = {{"primary", CommonButton::primary("Connect")},
                           {"danger", CommonButton::danger("Disconnect")},
                           {"neutral", CommonButton::neutral("Cancel")},
                           {"toolbar", CommonButton::toolbar("Read all")},
                           {"toolbar + icon", withIcon}};
  QList<CommonButton*> normal, hover, pressed;
  for (int r = 0; r < rows.size(); ++r) {
    grid->addWidget(caption(rows[r].name), r + 1, 0);
    for (int c = 0; c < 3; ++c) {
      auto* b = new CommonButton(rows[r].options);
      grid->addWidget(b, r + 1, c + 1, Qt::AlignLeft);
      if (c == 0) normal << b;
      if (c == 1) hover << b;
      if (c == 2) pressed << b;
    }
  }
  page.show();
  QVERIFY(QTest::qWaitForWindowExposed(&page));
  // Hover is brought about by sending the enter event straight to each button, as the one real
  // pointer could rest on a single button only.
  for (CommonButton* b : hover) {
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), b->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(b, &enter);
  }
  // Held down by Space: a mouse holds one button at a time.
  for (CommonButton* b : pressed) QTest::keyPress(b, Qt::Key_Space);
  settle();
  QVERIFY(!testsupport::saveScreenshot(&page, "kit_buttons").isEmpty());
  // The keys are let go so that the buttons are no longer held down in the focus pictures.
  for (CommonButton* b : pressed) QTest::keyRelease(b, Qt::Key_Space);
  // Focus reached by Tab shows a ring; focus from a click shows nothing new.
  page.activateWindow();
  // A widget gets the keyboard focus only in an active window, so the focus check below depends on
  // this wait.
  QVERIFY(QTest::qWaitForWindowActive(&page));
  for (CommonButton* b : {normal.first(), normal.last()}) {
    // Setting the focus on a widget that has it already sends no event, so it is dropped first and
    // the Tab reason reaches the button.
    b->clearFocus();
    b->setFocus(Qt::TabFocusReason);
    QVERIFY(b->hasKeyboardFocus());
    settle();
    testsupport::saveScreenshot(
        &page, b == normal.first() ? "kit_buttons_keyboard_focus_primary" : "kit_buttons_keyboard_focus_toolbar");
  }
}

void TestGallery::buttonMenu() {
  QWidget page;
  paintPage(&page);
  page.resize(260, 180);
  auto o = CommonButton::toolbar("More actions");
  o.menuItems = QList<CommonButtonMenuEntry>{{"Import configuration", 1}, {"Export configuration", 2}, {"删除配置", 3}};
  o.onMenuItemSelected = [](const QVariant&) {};
  auto* button = new CommonButton(o, &page);
  button->move(20, 20);
  page.show();
  QVERIFY(QTest::qWaitForWindowExposed(&page));
  // The next check runs while the menu is open, so opening it must not block in a loop of its own.
  QTest::mouseClick(button, Qt::LeftButton);
  QVERIFY(button->menu()->isVisible());
  settle();
  // The menu is a window of its own: the page's picture shows it where it opened (white, over the grey page).
  const QImage shot(testsupport::saveScreenshot(&page, "kit_button_menu_open"));
  // The menu's geometry is in screen coordinates; taking away the page's origin gives the page's
  // own, and (10, 2) steps in from the corner onto the menu's ground.
  const QPoint inMenu = button->menu()->geometry().topLeft() - page.mapToGlobal(QPoint(0, 0)) + QPoint(10, 2);
  QVERIFY(page.rect().contains(inMenu));
  QCOMPARE(shot.pixelColor(inMenu), QColor(Qt::white));
  testsupport::saveScreenshot(button->menu(), "kit_button_menu");
  // Closed before the page goes, so that no popup stays open into the next test.
  button->menu()->hide();
}

void TestGallery::toggles() {
  QWidget page;
  paintPage(&page);
  auto* layout = new QVBoxLayout(&page);
  layout->setContentsMargins(24, 20, 24, 24);
  layout->setSpacing(12);
  ToggleSwitch::Options a;
  a.items = {{"Serial port"}, {"Bluetooth"}};
  a.selectedIndex = 0;
  ToggleSwitch::Options b;
  b.items = {{"基础"}, {"高级"}, {"全部"}};
  b.selectedIndex = 1;
  b.fontSize = 16;
  // A copy with the same two labels, so index 9 comes down to 1.
  ToggleSwitch::Options c = a;
  c.selectedIndex = 9;  // clamped to the last
  c.totalWidth = 320;
  layout->addWidget(caption("two labels, first selected"));
  layout->addWidget(new ToggleSwitch(a), 0, Qt::AlignLeft);
  layout->addWidget(caption("Chinese labels, size 16, middle selected"));
  layout->addWidget(new ToggleSwitch(b), 0, Qt::AlignLeft);
  layout->addWidget(caption("fixed width 320, index past the end"));
  layout->addWidget(new ToggleSwitch(c), 0, Qt::AlignLeft);
  page.show();
  QVERIFY(QTest::qWaitForWindowExposed(&page));
  settle();
  testsupport::saveScreenshot(&page, "kit_toggles");
}

void TestGallery::tooltipBubbles() {
  struct Case {
    QString name;
    QString message;
    TooltipPlacement placement;
    QPoint at;
    std::optional<double> maxWidth;
  };
  // The positions go with a page of 440 x 240. At y = 12 the gap of 12 uses up all the room above
  // the control, and at x = 330 a long message centred on the control would pass the right edge.
  const QList<Case> cases = {
      {"kit_tooltip_top", "Read the configuration from the device", TooltipPlacement::top, QPoint(150, 130), {}},
      {"kit_tooltip_flipped_bottom", "No room above: shown below", TooltipPlacement::top, QPoint(150, 12), {}},
      {"kit_tooltip_right", "设备已连接 (COM7)", TooltipPlacement::right, QPoint(40, 100), {}},
      {"kit_tooltip_wrapped",
       "A long description wraps inside the bubble once it reaches the width limit of the tooltip.",
       TooltipPlacement::bottomStart, QPoint(40, 40), 220.0},
      {"kit_tooltip_shifted", "Moved left to stay inside the window", TooltipPlacement::top, QPoint(330, 120), {}},
      {"kit_tooltip_scrolling", QString("A message taller than the window scrolls inside its bubble. ").repeated(12),
       TooltipPlacement::right, QPoint(20, 100), 260.0},
  };
  for (const Case& c : cases) {
    QWidget page;
    paintPage(&page);
    page.resize(440, 240);
    auto options = VelkTooltip::standard(c.message, c.placement, 12);
    // Set in every case, so an empty maxWidth also replaces what standard() put there.
    options.maxWidth = c.maxWidth;
    auto* tip = new VelkTooltip(new CommonButton(CommonButton::toolbar("Hover me")), options, &page);
    tip->move(c.at);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // The move goes to the window, which finds the widget under the pointer and has the enter
    // event sent to it; the point lies 10 in from the tooltip widget's corner.
    QTest::mouseMove(page.windowHandle(), tip->mapTo(&page, QPoint(10, 10)));
    QTRY_COMPARE(tip->status(), FadeAnimation::Status::completed);
    settle();
    testsupport::saveScreenshot(&page, c.name);
    // Moving towards the page's bottom right corner takes the pointer off the control. The wait
    // lets the bubble fade out before the page is destroyed.
    QTest::mouseMove(page.windowHandle(), QPoint(430, 230));
    QTRY_COMPARE(tip->status(), FadeAnimation::Status::dismissed);
  }
}

void TestGallery::popoverPanel() {
  // Both rounds use the same options; only the control's place differs. At y = 16 there is no room
  // for the panel above it, at y = 230 of 300 there is.
  for (const bool below : {false, true}) {
    QWidget page;
    paintPage(&page);
    page.resize(460, 300);
    VelkPopover::Options o;
    o.maxWidth = 300;
    o.builder = [](std::shared_ptr<PopoverController> c) {
      auto opts = CommonButton::toolbar("Timer send");
      // The callback holds its own share of the controller, which therefore lives at least as long
      // as the callback does.
      opts.onPressed = [c] { c->open(); };
      return new CommonButton(opts);
    };
    o.overlayBuilder = [](std::shared_ptr<PopoverController> c) {
      auto* panel = new QWidget;
      auto* layout = new QVBoxLayout(panel);
      layout->setContentsMargins(16, 14, 16, 14);
      layout->setSpacing(10);
      auto* title = new QLabel("Send every 1000 ms");
      title->setFont(kitFont(14, QFont::Medium));
      layout->addWidget(title);
      layout->addWidget(new QLabel("The command repeats until you stop it."));
      auto done = CommonButton::primary("Start");
      done.onPressed = [c] { c->close(); };
      auto* row = new QHBoxLayout;
      row->addStretch();
      row->addWidget(new CommonButton(CommonButton::neutral("Cancel")));
      row->addWidget(new CommonButton(done));
      layout->addLayout(row);
      return panel;
    };
    auto* popover = new VelkPopover(o, &page);
    popover->move(below ? QPoint(170, 16) : QPoint(170, 230));
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // Opened through the controller, so no click or key press on the control is needed.
    popover->controller()->open();
    QTRY_COMPARE(popover->status(), FadeAnimation::Status::completed);
    settle();
    testsupport::saveScreenshot(&page, below ? "kit_popover_below" : "kit_popover");
  }
}

void TestGallery::bubblePlacements() {
  // Every placement drawn around a target, as the positioner would place it.
  class Sheet : public QWidget {
   protected:
    void paintEvent(QPaintEvent*) override {
      QPainter p(this);
      p.fillRect(rect(), kPage);
      p.setRenderHint(QPainter::Antialiasing);
      const QSizeF target(90, 36), bubble(110, 40);
      for (int i = 0; i < 12; ++i) {
        // The cast relies on the placements having the values 0 to 11.
        const auto placement = static_cast<TooltipPlacement>(i);
        // Four columns and three rows: i = 5 stands in column 1 and row 1, at (180 + 320, 120 +
        // 230) = (500, 350).
        const QPointF centre(180 + (i % 4) * 320, 120 + (i / 4) * 230);
        p.setPen(QColor(0xDC, 0xDF, 0xE6));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(centre - QPointF(45, 18), target), 4, 4);
        p.setPen(QColor(0x90, 0x93, 0x99));
        p.setFont(kitFont(12));
        // The first 17 characters are the type's name of 16 letters and the dot, so the bare
        // placement name is left.
        p.drawText(QRectF(centre - QPointF(45, 18), target), Qt::AlignCenter,
                   tooltip_placement::toString(placement).mid(17));
        // The sheet leaves room on every side: a bubble starts at 180 - 45 - 12 - 110 = 13 at the
        // least and ends at 1140 + 45 + 12 + 110 = 1307 of 1320 at the most. So no placement flips
        // or shifts, and shiftX needs no value below.
        const auto layout = PopoverPositionDelegate(centre, target, 12, placement).layout(QSizeF(size()), bubble);
        BubbleDecoration d;
        const bool stroke = i % 2 == 1;
        d.color = stroke ? QColor(Qt::white) : QColor(0x05, 0x12, 0x23);
        d.style = stroke ? PaintingStyle::stroke : PaintingStyle::fill;
        if (stroke) d.shadows = {BoxShadow{QColor(0, 0, 0, 26), QPointF(0, 2), 6, 0}};
        d.placement = layout.placement;
        d.boxSize = target;
        d.createBoxPainter().paint(p, layout.position, bubble);
      }
    }
  } sheet;
  sheet.resize(1320, 700);
  sheet.show();
  QVERIFY(QTest::qWaitForWindowExposed(&sheet));
  testsupport::saveScreenshot(&sheet, "kit_bubble_placements");
}

void TestGallery::overflowTexts() {
  QWidget page;
  paintPage(&page);
  page.resize(420, 210);
  OverflowText::Options o;
  o.style = TextStyle{kitFont(14), QColor(0x05, 0x12, 0x23)};
  o.text = "GT06N · 861234567890123";
  auto* fits = new OverflowText(o, &page);
  fits->setGeometry(20, 20, 380, 22);
  o.text = "GT06N tracker on COM7 (USB-SERIAL CH340) — firmware V2.3.11";
  auto* cut = new OverflowText(o, &page);
  cut->setGeometry(20, 110, 220, 22);
  // Changed only after the first two widgets are made, so those are built with the default line
  // limit.
  o.maxLines = 2;
  o.text = "这是一段较长的设备描述文字，超过两行时会在末尾显示省略号，并在提示框中显示完整内容。";
  o.tooltipMaxWidth = 300;
  auto* twoLines = new OverflowText(o, &page);
  twoLines->setGeometry(20, 52, 220, 44);
  page.show();
  QVERIFY(QTest::qWaitForWindowExposed(&page));
  QVERIFY(!fits->isElided());
  QVERIFY(cut->isElided());
  QVERIFY(twoLines->isElided());
  // The point lies in the cut text, which spans x 20 to 240 and y 110 to 132; (410, 200) further
  // down lies outside all three texts.
  QTest::mouseMove(page.windowHandle(), QPoint(40, 120));
  QTRY_COMPARE(cut->tooltip()->status(), FadeAnimation::Status::completed);
  settle();
  testsupport::saveScreenshot(&page, "kit_overflow_text");
  QTest::mouseMove(page.windowHandle(), QPoint(410, 200));
  QTRY_COMPARE(cut->tooltip()->status(), FadeAnimation::Status::dismissed);
}

KORVANE_TEST_MAIN(TestGallery)
#include "test_gallery.moc"
