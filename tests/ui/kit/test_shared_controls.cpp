/*
 * Drives the kit's button, toggle switch, resize grips, page header, snack bar and loading ring
 * through Qt Test. Look, menu position, segment width and grip rules are checked as static
 * functions fed from data tables, and live widgets then receive simulated mouse and key events to
 * show that they behave accordingly. Handlers write into locals of the test, which are compared
 * afterwards. Where a change is animated, a test reads the widget straight after the event and
 * then polls until it reaches its target. The class has no fields, so each case builds its own
 * widgets.
 */
#include <QAction>
#include <QFontMetricsF>
#include <QLayout>
#include <QMenu>
#include <QPainter>
#include <QStackedWidget>

#include "support/await_task.h"
#include "support/harness.h"
#include "support/image_difference.h"
#include "ui/kit/common_button.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/loading_spinner.h"
#include "ui/kit/mt_drag_to_resize_area.h"
#include "ui/kit/overflow_text.h"
#include "ui/kit/page_header.h"
#include "ui/kit/snack_bar.h"
#include "ui/kit/toggle_switch.h"

// Lets a whole Options value travel in a QVariant, which is how the options column of
// buttonLooks_data hands it to QFETCH.
Q_DECLARE_METATYPE(CommonButton::Options)

namespace {
const QColor kBlue(0x3B, 0x75, 0xF1);
const QColor kDeepBlue(0x1A, 0x4E, 0xDC);
const QColor kRed(0xE7, 0x4C, 0x3C);

// Works on its by-value copy, so the shared colour constants stay opaque. The expected colours are
// compared for equality, so the alpha has to pass through the same QColor conversion as the colour
// under test.
QColor alpha(QColor c, double a) {
  c.setAlphaF(static_cast<float>(a));
  return c;
}

// The returned handler keeps the raw taps pointer, so the list has to outlive the switch; the
// tests declare it first for that reason. The handler only records the index and leaves
// selectedIndex alone, which lets a test see that a tap does not move the selection by itself.
ToggleSwitch::Options threeLabels(int selected, QList<int>* taps) {
  ToggleSwitch::Options o;
  o.items = {{QStringLiteral("Serial")}, {QStringLiteral("Bluetooth")}, {QStringLiteral("蓝牙")}};
  o.selectedIndex = selected;
  o.onChanged = [taps](int i) { *taps << i; };
  return o;
}
}  // namespace

// Qt Test runs the private slots as cases and pairs a slot with its _data slot by name: renaming
// one without the other leaves the case without its table. A case with a table runs once per row,
// and a failed check leaves only the current row.
class TestSharedControls : public QObject {
  Q_OBJECT
 private slots:
  void buttonLooks_data();
  void buttonLooks();
  void buttonPressedBorderFallsBackToText();
  void buttonTapRunsOnPressed();
  void buttonLookIsAnimated();
  void buttonMenuMode();
  void buttonMenuPlacement_data();
  void buttonMenuPlacement();
  void buttonMenuCancel();
  void buttonWithMenuItemsButNoHandlerIsPlain();
  void toggleWidths_data();
  void toggleWidths();
  void toggleMeasuresItsLabels();
  void toggleClampsAndTaps();
  void toggleThumbSlides();
  void gripHitTest_data();
  void gripHitTest();
  void gripsLieOverTheChild();
  void pageHeaderRow_data();
  void pageHeaderRow();
  void snackBarReplacesAndHides();
  void snackBarFollowsItsWindow();
  void loadingRingTurnsOnlyWhileShown();
  void loadingRingLooksAsPaintedDirectly_data();
  void loadingRingLooksAsPaintedDirectly();
};

void TestSharedControls::buttonLooks_data() {
  QTest::addColumn<CommonButton::Options>("options");
  QTest::addColumn<bool>("hovered");
  QTest::addColumn<bool>("active");
  QTest::addColumn<QColor>("background");
  QTest::addColumn<QColor>("text");
  QTest::addColumn<QColor>("border");
  const auto primary = CommonButton::primary("OK");
  const auto danger = CommonButton::danger("Delete");
  const auto neutral = CommonButton::neutral("Cancel");
  const auto toolbar = CommonButton::toolbar("Export", QColor(0xE4, 0xE7, 0xED), QColor(0xCD, 0xD0, 0xD6));
  QTest::newRow("primary normal") << primary << false << false << kBlue << QColor(Qt::white) << kBlue;
  // Hover fades only the fill to 90 %; text and border keep their opaque colours.
  QTest::newRow("primary hover") << primary << true << false << alpha(kBlue, 0.9) << QColor(Qt::white) << kBlue;
  QTest::newRow("primary pressed") << primary << true << true << kDeepBlue << QColor(Qt::white) << kDeepBlue;
  QTest::newRow("danger normal") << danger << false << false << kRed << QColor(Qt::white) << kRed;
  QTest::newRow("danger hover") << danger << true << false << alpha(kRed, 0.9) << QColor(Qt::white) << kRed;
  // Active without hover still has to give the full pressed look, while the primary and toolbar
  // rows set both flags. Together they show that active wins over hover and does not depend on it.
  QTest::newRow("danger pressed") << danger << false << true << QColor(0xD4, 0x43, 0x33) << QColor(Qt::white)
                                  << QColor(0xD4, 0x43, 0x33);
  QTest::newRow("neutral normal") << neutral << false << false << QColor(Qt::white) << QColor(0x66, 0x66, 0x66)
                                  << QColor(0xDD, 0xDD, 0xDD);
  QTest::newRow("neutral hover") << neutral << true << false << QColor(Qt::white) << QColor(0x66, 0x66, 0x66)
                                 << QColor(0xCC, 0xCC, 0xCC);
  QTest::newRow("neutral pressed") << neutral << false << true << QColor(0xF5, 0xF5, 0xF5) << QColor(0x66, 0x66, 0x66)
                                   << QColor(0xCC, 0xCC, 0xCC);
  QTest::newRow("toolbar normal") << toolbar << false << false << QColor(Qt::white) << QColor(0x05, 0x12, 0x23)
                                  << QColor(0xE4, 0xE7, 0xED);
  QTest::newRow("toolbar pressed") << toolbar << true << true << QColor(0xE8, 0xE9, 0xEB) << QColor(0x05, 0x12, 0x23)
                                   << QColor(0xCD, 0xD0, 0xD6);
}

void TestSharedControls::buttonLooks() {
  QFETCH(CommonButton::Options, options);
  QFETCH(bool, hovered);
  QFETCH(bool, active);
  QFETCH(QColor, background);
  QFETCH(QColor, text);
  QFETCH(QColor, border);
  const auto look = CommonButton::resolveLook(options, hovered, active);
  QCOMPARE(look.background, background);
  QCOMPARE(look.text, text);
  QCOMPARE(look.border.color, border);
  QCOMPARE(look.border.width, 1.0);
}

// Clears both optional border sides, so the look has to derive them. The #DDDDDD border is set on
// purpose as a colour that must not come through: the expected pressed border is 1.2 wide in the
// text colour at 80 %, and the hover border is 1 wide in the plain text colour.
void TestSharedControls::buttonPressedBorderFallsBackToText() {
  auto o = CommonButton::neutral("Close");
  o.pressedBorderSide.reset();
  o.hoverBorderSide.reset();
  o.borderSide = {QColor(0xDD, 0xDD, 0xDD), 1};
  const auto pressed = CommonButton::resolveLook(o, false, true);
  QCOMPARE(pressed.border.width, 1.2);
  QCOMPARE(pressed.border.color, alpha(QColor(0x66, 0x66, 0x66), 0.8));
  const auto hover = CommonButton::resolveLook(o, true, false);
  QCOMPARE(hover.border.width, 1.0);
  QCOMPARE(hover.border.color, QColor(0x66, 0x66, 0x66));
}

// Splits the click into press and release so that the state between them can be read: the button
// is pressed and already has the deep blue target look, while the handler runs only on release.
void TestSharedControls::buttonTapRunsOnPressed() {
  int taps = 0;
  auto o = CommonButton::primary("Connect");
  o.onPressed = [&] { ++taps; };
  CommonButton button(o);
  button.show();
  QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
  QTest::mousePress(&button, Qt::LeftButton);
  QVERIFY(button.isPressed());
  QCOMPARE(button.currentLook().background, kDeepBlue);
  QTest::mouseRelease(&button, Qt::LeftButton);
  QVERIFY(!button.isPressed());
  QCOMPARE(taps, 1);
  // Released outside: a cancelled tap.
  QTest::mousePress(&button, Qt::LeftButton);
  // The point lies 20 px outside the top-left corner, so the release still clears the pressed
  // state but taps stays at 1.
  QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(-20, -20));
  QVERIFY(!button.isPressed());
  QCOMPARE(taps, 1);
  // Without onPressed a tap only changes the look.
  CommonButton idle(CommonButton::neutral("Idle"));
  idle.show();
  QTest::mouseClick(&idle, Qt::LeftButton);
  QVERIFY(!idle.isPressed());
}

// currentLook is the target and changes with the press, while displayedLook is what is painted and
// follows it. The inequality has to be read right after the press, before any wait lets the
// animation advance.
void TestSharedControls::buttonLookIsAnimated() {
  CommonButton button(CommonButton::neutral("Cancel"));
  button.show();
  QTest::mousePress(&button, Qt::LeftButton);
  QVERIFY(button.displayedLook() != button.currentLook());  // on its way
  QTRY_COMPARE_WITH_TIMEOUT(button.displayedLook(), button.currentLook(), testsupport::kAwaitTimeoutMs);
}

// Setting both onPressed and the menu handlers shows which wins: in menu mode a click opens the
// menu and onPressed stays silent. The calls list records order as well as content. It is declared
// before host, so it outlives the button whose handlers refer to it.
void TestSharedControls::buttonMenuMode() {
  QStringList calls;
  auto o = CommonButton::toolbar("More");
  o.onPressed = [&] { calls << "pressed"; };
  o.menuItems = QList<CommonButtonMenuEntry>{{"Import", 1}, {"Export", 2}};
  o.onMenuItemSelected = [&](const QVariant& v) { calls << "selected " + v.toString(); };
  o.onMenuCanceled = [&] { calls << "canceled"; };
  o.onMenuOpened = [&] { calls << "opened"; };
  QWidget host;
  host.resize(300, 200);
  auto* button = new CommonButton(o, &host);
  button->move(20, 20);
  host.show();
  QVERIFY(button->isMenuMode());
  QTest::mouseClick(button, Qt::LeftButton);
  QCOMPARE(calls, QStringList{"opened"});
  QVERIFY(button->isMenuOpen());
  QVERIFY(!button->isPressed());
  QCOMPARE(button->currentLook().background, QColor(0xE8, 0xE9, 0xEB));  // open menu keeps the pressed look
  QMenu* menu = button->menu();
  QVERIFY(menu && menu->isVisible());
  // The menu opens 40 px under the button's top edge, not directly at its bottom edge, so the
  // offset does not vary with the button's height.
  QCOMPARE(menu->pos(), button->mapToGlobal(QPoint(0, 40)));
  // Index 1 is the second entry, Export, whose value 2 is what the handler receives; hence
  // "selected 2" and not the label.
  QAction* exportAction = menu->actions().at(1);
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(exportAction).center());
  QTRY_COMPARE(calls, (QStringList{"opened", "selected 2"}));
  QVERIFY(!button->isMenuOpen());
  QVERIFY(!button->isPressed());
  QTest::qWait(20);  // no late cancel
  QCOMPARE(calls.size(), 2);

  // At the window's right edge the menu opens leftwards and stays over the window.
  button->move(host.width() - button->width() - 4, 20);
  // The menu pointer from the first opening is used again here and below, so these checks rely on
  // the button keeping one QMenu between openings.
  QTest::mouseClick(button, Qt::LeftButton);
  QTRY_VERIFY(menu->isVisible());
  QCOMPARE(menu->pos().x() + menu->width(), button->mapToGlobal(QPoint(button->width(), 0)).x());
  QVERIFY(menu->pos().x() >= host.mapToGlobal(QPoint(0, 0)).x());
  QTest::keyClick(menu, Qt::Key_Escape);
  QTRY_VERIFY(!button->isMenuOpen());

  // At the window's bottom edge it opens upwards, whole and over the window.
  button->move(20, host.height() - button->height() - 4);
  QTest::mouseClick(button, Qt::LeftButton);
  QTRY_VERIFY(menu->isVisible());
  // Upwards the 40 px are counted from the button's bottom edge, mirroring the downward case. The
  // offset inside the button is height - 40, which is negative for a button lower than 40 px, so
  // the menu then ends above it.
  QCOMPARE(menu->pos().y() + menu->height(), button->mapToGlobal(QPoint(0, button->height() - 40)).y());
  QVERIFY(menu->pos().y() >= host.mapToGlobal(QPoint(0, 0)).y());
  QTest::keyClick(menu, Qt::Key_Escape);
}

// Where a menu opens, in a window at (100, 100) of 600 x 400: a button of 40 x 28, a menu of 120 x 100.
void TestSharedControls::buttonMenuPlacement_data() {
  QTest::addColumn<QPoint>("button");  // its top-left corner
  QTest::addColumn<QSize>("menu");
  QTest::addColumn<QPoint>("at");
  const QSize menu(120, 100);
  QTest::newRow("room below: 40 px under the top, from the left edge") << QPoint(200, 200) << menu << QPoint(200, 240);
  // The window's bottom is at 100 + 400 = 500. The menu starts at 360 + 40 = 400 and ends at 400 +
  // 100 = 500, so touching the edge counts as fitting.
  QTest::newRow("reaching the last pixel still fits below") << QPoint(200, 360) << menu << QPoint(200, 400);
  // Below, the menu would end at 440 + 40 + 100 = 580, past 500. The button's bottom is 440 + 28 =
  // 468, so the menu ends at 468 - 40 = 428 and starts at 328.
  QTest::newRow("near the bottom: above, ending 40 px over the bottom") << QPoint(200, 440) << menu << QPoint(200, 328);
  // From the left edge the menu would reach 640 + 120 = 760, past the window's right edge at 700.
  // It is aligned to the button's right edge instead: 640 + 40 - 120 = 560.
  QTest::newRow("near the right edge: leftwards, ending at the right edge")
      << QPoint(640, 200) << menu << QPoint(560, 240);
  QTest::newRow("near the bottom right corner: leftwards and above") << QPoint(640, 440) << menu << QPoint(560, 328);
  // Below there are 500 - 300 = 200 px, above 288 - 40 - 100 = 148 px. Neither holds 300, so the
  // larger room wins and the menu keeps its usual start at 260 + 40.
  QTest::newRow("not whole on either side: the larger room, below")
      << QPoint(200, 260) << QSize(120, 300) << QPoint(200, 300);
  // Here 80 px remain below and 408 - 40 - 100 = 268 px above. Ending at 368 would put the top at
  // 68, outside the window, so the top is held at 100 and the menu runs further down instead.
  QTest::newRow("not whole on either side: the larger room, above, from the window's top")
      << QPoint(200, 380) << QSize(120, 300) << QPoint(200, 100);
  QTest::newRow("wider than the window: from its left edge") << QPoint(640, 200) << QSize(700, 100) << QPoint(100, 240);
}

void TestSharedControls::buttonMenuPlacement() {
  QFETCH(QPoint, button);
  QFETCH(QSize, menu);
  QTEST(CommonButton::menuPosition(QRect(button, QSize(40, 28)), menu, QRect(100, 100, 600, 400)), "at");
}

// Leaves onPressed and onMenuOpened unset, so opening the menu also has to work without them.
// Escape has to report exactly one cancel and no selection.
void TestSharedControls::buttonMenuCancel() {
  QStringList calls;
  auto o = CommonButton::toolbar("More");
  o.menuItems = QList<CommonButtonMenuEntry>{{"Import", 1}};
  o.onMenuItemSelected = [&](const QVariant& v) { calls << "selected " + v.toString(); };
  o.onMenuCanceled = [&] { calls << "canceled"; };
  CommonButton button(o);
  button.show();
  QTest::mouseClick(&button, Qt::LeftButton);
  QVERIFY(button.isMenuOpen());
  QTest::keyClick(button.menu(), Qt::Key_Escape);
  QTRY_COMPARE(calls, QStringList{"canceled"});
  QVERIFY(!button.isMenuOpen());
}

// Entries alone do not make a menu button: without onMenuItemSelected a click has to reach
// onPressed, and no QMenu is created.
void TestSharedControls::buttonWithMenuItemsButNoHandlerIsPlain() {
  int taps = 0;
  auto o = CommonButton::primary("Go");
  o.menuItems = QList<CommonButtonMenuEntry>{{"A", 1}};
  o.onPressed = [&] { ++taps; };
  CommonButton button(o);
  button.show();
  QVERIFY(!button.isMenuMode());
  QTest::mouseClick(&button, Qt::LeftButton);
  QCOMPARE(taps, 1);
  QVERIFY(!button.menu());
}

// A free segment is the widest label plus 40, and all segments share it: 60 + 40 = 100, times
// three gives 300. A fixed total is divided evenly whatever the labels measure, so 250 over two
// labels gives 125 each.
void TestSharedControls::toggleWidths_data() {
  QTest::addColumn<QList<double>>("labels");
  QTest::addColumn<double>("total");  // < 0: none
  QTest::addColumn<double>("segment");
  QTest::addColumn<double>("width");
  QTest::newRow("three labels, widest 60") << QList<double>{40, 60, 52} << -1.0 << 100.0 << 300.0;
  QTest::newRow("fixed total width") << QList<double>{40, 60} << 250.0 << 125.0 << 250.0;
  QTest::newRow("no items") << QList<double>{} << -1.0 << 40.0 << 40.0;
  // With no items the fixed total is ignored: the result stays at the 40 px minimum, and nothing
  // is divided by a count of zero.
  QTest::newRow("no items, fixed total") << QList<double>{} << 200.0 << 40.0 << 40.0;
}

void TestSharedControls::toggleWidths() {
  QFETCH(QList<double>, labels);
  QFETCH(double, total);
  QFETCH(double, segment);
  QFETCH(double, width);
  // The table uses a negative total for "not set", since a column holds plain doubles; it becomes
  // nullopt here.
  const auto widths = ToggleSwitch::computeWidths(labels, total < 0 ? std::nullopt : std::optional(total));
  QCOMPARE(widths.segment, segment);
  QCOMPARE(widths.total, width);
}

// Repeats the label font by hand, letter spacing included, because a different weight or spacing
// would shift the measured width. The expected width is rounded up, since a widget's width is a
// whole number and rounding down would cut the last segment.
void TestSharedControls::toggleMeasuresItsLabels() {
  QList<int> taps;
  ToggleSwitch toggle(threeLabels(0, &taps));
  QFont font = kitFont(14, QFont::Medium);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
  const double widest = QFontMetricsF(font).horizontalAdvance(QStringLiteral("Bluetooth"));
  QCOMPARE(toggle.widths().segment, widest + 40);
  QCOMPARE(toggle.height(), 36);
  QCOMPARE(toggle.width(), static_cast<int>(std::ceil((widest + 40) * 3)));
  auto o = toggle.options();
  o.totalWidth = 240;
  toggle.setOptions(o);
  QCOMPARE(toggle.width(), 240);
  QCOMPARE(toggle.widths().segment, 80.0);
}

// An index outside the items is brought to the nearest end: 7 becomes 2 for three labels, and -3
// becomes 0. A tap on the segment in effect reports nothing, even where the stored index is the
// out-of-range one.
void TestSharedControls::toggleClampsAndTaps() {
  QList<int> taps;
  auto o = threeLabels(7, &taps);
  // 302 leaves 300 px inside an inset of 1 px at both ends, so each segment is exactly 100 px and
  // the thumb rests at 1, 101 or 201.
  o.totalWidth = 302;
  ToggleSwitch toggle(o);
  toggle.show();
  QCOMPARE(toggle.effectiveIndex(), 2);
  QCOMPARE(toggle.thumbLeft(), 1.0 + 2 * 100.0);
  // Half a segment of 100 px across and half the 36 px height down, so the click lands well inside
  // segment i.
  const auto centreOf = [&](int i) { return QPoint(static_cast<int>(toggle.segmentLeft(i) + 50), 18); };
  QTest::mouseClick(&toggle, Qt::LeftButton, {}, centreOf(2));  // the selected one
  QVERIFY(taps.isEmpty());
  QTest::mouseClick(&toggle, Qt::LeftButton, {}, centreOf(0));
  QCOMPARE(taps, QList<int>{0});
  QCOMPARE(toggle.effectiveIndex(), 2);  // its user moves the selection
  o.selectedIndex = -3;
  toggle.setOptions(o);
  QCOMPARE(toggle.effectiveIndex(), 0);
  QTest::mouseClick(&toggle, Qt::LeftButton, {}, centreOf(0));
  QCOMPARE(taps, QList<int>{0});
}

// The first comparison has to come right after setOptions, before events are processed, to prove
// that the thumb does not jump. It then has to settle at exactly 1 + 100 = 101.
void TestSharedControls::toggleThumbSlides() {
  QList<int> taps;
  auto o = threeLabels(0, &taps);
  o.totalWidth = 302;
  ToggleSwitch toggle(o);
  toggle.show();
  o.selectedIndex = 1;
  toggle.setOptions(o);
  QCOMPARE(toggle.thumbLeft(), 1.0);  // starts where it was
  QTRY_COMPARE_WITH_TIMEOUT(toggle.thumbLeft(), 101.0, testsupport::kAwaitTimeoutMs);
}

// The positions are for the 400 x 300 area used in gripHitTest. Strips are 6 px deep: x = 5 is
// still a grip and x = 6 is not, while on the far sides they begin at 400 - 6 = 394 and 300 - 6 =
// 294.
void TestSharedControls::gripHitTest_data() {
  QTest::addColumn<QPoint>("pos");
  QTest::addColumn<int>("edges");
  const int none = 0;
  QTest::newRow("top-left corner square") << QPoint(10, 2) << int((Qt::TopEdge | Qt::LeftEdge).toInt());
  // At (2, 11) the point is in the left strip and in the top-left corner square. The corner has to
  // win, or dragging there would resize only one edge.
  QTest::newRow("corner beats left strip") << QPoint(2, 11) << int((Qt::TopEdge | Qt::LeftEdge).toInt());
  QTest::newRow("top-right corner") << QPoint(395, 5) << int((Qt::TopEdge | Qt::RightEdge).toInt());
  QTest::newRow("bottom-left corner") << QPoint(3, 290) << int((Qt::BottomEdge | Qt::LeftEdge).toInt());
  QTest::newRow("bottom-right corner") << QPoint(399, 299) << int((Qt::BottomEdge | Qt::RightEdge).toInt());
  QTest::newRow("left strip") << QPoint(5, 150) << int(Qt::LeftEdge);
  QTest::newRow("right strip") << QPoint(394, 150) << int(Qt::RightEdge);
  QTest::newRow("top strip") << QPoint(200, 0) << int(Qt::TopEdge);
  QTest::newRow("bottom strip") << QPoint(200, 294) << int(Qt::BottomEdge);
  QTest::newRow("inside") << QPoint(200, 150) << none;
  QTest::newRow("just inside the strip width") << QPoint(6, 150) << none;
}

void TestSharedControls::gripHitTest() {
  QFETCH(QPoint, pos);
  QFETCH(int, edges);
  QCOMPARE(MtDragToResizeArea::gripAt(QSize(400, 300), pos).toInt(), edges);
}

// Checks that the real grip widgets agree with gripAt, so the static rule and the child geometry
// cannot drift apart. The area is shown first because childAt finds visible children only.
void TestSharedControls::gripsLieOverTheChild() {
  auto* content = new QWidget;
  MtDragToResizeArea area(content);
  area.resize(400, 300);
  area.show();
  QCOMPARE(content->geometry(), QRect(0, 0, 400, 300));
  const QList<QPoint> probes = {{10, 2},  {2, 11},    {395, 5}, {3, 290},   {399, 299},
                                {5, 150}, {394, 150}, {200, 0}, {200, 294}, {200, 150}};
  // The points repeat those of gripHitTest_data apart from (6, 150). Where gripAt gives no edge,
  // the content itself has to be hit; elsewhere a separate grip has to lie on top, carrying the
  // same edges and the matching cursor.
  for (const QPoint& p : probes) {
    QWidget* hit = area.childAt(p);
    const auto expected = MtDragToResizeArea::gripAt(area.size(), p);
    if (expected == Qt::Edges()) {
      QCOMPARE(hit, content);
      continue;
    }
    QVERIFY(hit && hit != content);
    QCOMPARE(hit->property("resizeEdges").toInt(), int(expected.toInt()));
    QCOMPARE(hit->cursor().shape(), MtDragToResizeArea::cursorFor(expected));
  }
  QSignalSpy started(&area, &MtDragToResizeArea::resizeStarted);
  // The event goes straight to the grip found at the point, since QTest delivers to the given
  // widget and does not look up which child lies there. Pressing alone has to emit the signal,
  // without any movement.
  QTest::mousePress(area.childAt(QPoint(2, 2)), Qt::LeftButton);
  QCOMPARE(started.size(), 1);
  QCOMPARE(started.first().first().value<Qt::Edges>(), Qt::TopEdge | Qt::LeftEdge);
}

// A page's loading ring stays in its stack once the page has loaded: hidden, it wakes nobody; shown again, it turns.
void TestSharedControls::loadingRingTurnsOnlyWhileShown() {
  QWidget window;
  auto* stack = new QStackedWidget(&window);
  auto* loading = new QWidget;
  auto* ring = new LoadingSpinner(32, kit_palette::brand, loading);
  auto* loaded = new QWidget;
  stack->addWidget(loading);
  stack->addWidget(loaded);
  QVERIFY2(!ring->isTurning(), "a ring never shown turns");
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QVERIFY2(ring->isTurning(), "a shown ring stands still");
  // Switching pages hides the ring through its parent and not by a call on the ring itself, so it
  // has to react to its effective visibility. Hiding the whole window below checks the same from
  // one level higher.
  stack->setCurrentWidget(loaded);
  QVERIFY2(!ring->isTurning(), "the ring of a page switched away turns");
  stack->setCurrentWidget(loading);
  QVERIFY2(ring->isTurning(), "the ring shown again stands still");
  window.hide();
  QVERIFY2(!ring->isTurning(), "the ring of a hidden window turns");
}

void TestSharedControls::loadingRingLooksAsPaintedDirectly_data() {
  QTest::addColumn<int>("diameter");
  QTest::addColumn<QColor>("color");
  QTest::addColumn<qreal>("ratio");
  QTest::addColumn<QPoint>("at");
  QTest::newRow("the dialogs' 44 px ring") << 44 << kit_palette::brand << qreal(1) << QPoint(0, 0);
  QTest::newRow("a row's 16 px ring, grey") << 16 << kit_palette::neutralHint << qreal(1) << QPoint(7, 5);
  QTest::newRow("a button's 20 px ring, white") << 20 << kit_palette::onAccent << qreal(1) << QPoint(3, 9);
  QTest::newRow("a page's 36 px ring, pixel ratio 2") << 36 << kit_palette::brand << qreal(2) << QPoint(5, 5);
  // At 1.5 the ring's corner at 3 falls between device pixels (4.5).
  QTest::newRow("pixel ratio 1.5, between pixels") << 32 << kit_palette::brand << qreal(1.5) << QPoint(3, 3);
}

// Each step of a turning ring shows the frame its painter paints at the clock's angle, drawn once and shown as an
// image: steps one after another, on a grey ground so that the faint circle and the arc's soft edges show.
void TestSharedControls::loadingRingLooksAsPaintedDirectly() {
  QFETCH(int, diameter);
  QFETCH(QColor, color);
  QFETCH(qreal, ratio);
  QFETCH(QPoint, at);
  QWidget window;
  auto* ring = new LoadingSpinner(diameter, color, &window);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  const auto ground = [ratio] {
    // The image is sized in device pixels, 96 x 96 at a ratio of 1.5, and then told its ratio, so
    // both ways of drawing use the same logical coordinates.
    QImage image(QSize(64, 64) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(QColor(0xF0, 0xF2, 0xF5));
    return image;
  };
  // A whole turn and more: each frame when drawn afresh, and the first ones again when shown from the image kept.
  int angle = -1;
  for (int step = 0; step < 360 / 12 + 2; ++step) {
    // Waits for the shared angle to move, then reads it directly before rendering. Nothing may run
    // the event loop between here and the render, or the two images could belong to different
    // steps.
    QTRY_VERIFY(LoadingSpinner::angle() != angle);
    angle = LoadingSpinner::angle();
    QImage shown = ground();
    // DrawChildren without the window background flag keeps the grey ground under the ring;
    // otherwise the widget's own background would cover it and the soft edges would be compared on
    // another colour.
    ring->render(&shown, at, QRegion(), QWidget::DrawChildren);
    QImage direct = ground();
    {
      QPainter p(&direct);
      LoadingSpinner::paintFrame(p, QRectF(at, QSizeF(diameter, diameter)), color, angle);
    }
    const auto difference = testsupport::largestDifference(direct, shown);
    // Drawn as one image, the ring's partly covered pixels round apart from painting it on the ground by a few
    // levels of 255, which the eye does not see.
    QVERIFY2(difference.first <= 4, qPrintable(QStringLiteral("at %1 degrees, ").arg(angle) +
                                               testsupport::describeDifference(difference, direct)));
  }
}

KORVANE_TEST_MAIN(TestSharedControls)
// The header's row: leading pieces from the left margin, the title, then the actions at the right margin; a
// stretching action or a cut title takes the free width that otherwise lies after the title.
void TestSharedControls::pageHeaderRow_data() {
  QTest::addColumn<bool>("cutTitle");
  QTest::addColumn<int>("firstActionStretch");
  QTest::newRow("whole title, fixed actions") << false << 0;
  QTest::newRow("whole title, stretching action") << false << 1;
  QTest::newRow("cut title") << true << 0;
}

void TestSharedControls::pageHeaderRow() {
  QFETCH(bool, cutTitle);
  QFETCH(int, firstActionStretch);
  PageHeader::Options options;
  // 120 wide letters cannot fit in a 600 px header, so the title has to be cut.
  options.title = cutTitle ? QString(120, QLatin1Char('W')) : QStringLiteral("Title");
  options.height = 50;
  options.margins = QMargins(16, 0, 16, 0);
  options.elideTitle = cutTitle;
  PageHeader header(options);
  auto* back = new QWidget;
  back->setFixedSize(20, 20);
  auto* first = new QWidget;
  // A fixed size would stop the stretch from having any effect, so the first action gets one only
  // in the rows without stretch.
  if (firstActionStretch == 0) first->setFixedSize(30, 20);
  auto* last = new QWidget;
  last->setFixedSize(40, 20);
  header.addLeading(back);
  header.addAction(first, firstActionStretch);
  header.addAction(last);
  header.resize(600, 50);
  // The header is never shown, so its layout is applied by hand; without this the children would
  // not have their final geometry yet.
  header.layout()->activate();

  const QRect title = header.titleWidget()->geometry();
  QCOMPARE(header.height(), 50);
  QCOMPARE(back->x(), 16);
  // QRect::right() is the last pixel inside, hence the + 1 before the 12 px gap. The 20 px piece
  // covers 16 to 35, so the title starts at 48.
  QCOMPARE(title.x(), back->geometry().right() + 1 + 12);
  QCOMPARE(last->geometry().right(), 600 - 16 - 1);
  QCOMPARE(last->x(), first->geometry().right() + 1 + 12);
  const bool titleTakesFreeWidth = cutTitle || firstActionStretch > 0;
  // Compares two truths: the first action sits directly after the title exactly when one of the
  // two absorbs the free width. With fixed actions it starts at 600 - 16 - 40 - 12 - 30 = 502, and
  // the short title ends well before that.
  QCOMPARE(first->x() == title.right() + 1 + 12, titleTakesFreeWidth);
  if (cutTitle) QVERIFY(qobject_cast<OverflowText*>(header.titleWidget())->isElided());
  if (firstActionStretch > 0) QVERIFY(first->width() > 300);
}

// The card belongs to the window even when a page inside it is passed, so messages from different
// pages meet in one card. A null widget gives a null result instead of a card.
void TestSharedControls::snackBarReplacesAndHides() {
  QWidget window;
  window.resize(800, 500);
  auto* page = new QWidget(&window);
  window.show();
  QVERIFY(!SnackBar::showMessage(nullptr, QStringLiteral("gone")));

  SnackBar* first = SnackBar::showMessage(page, QStringLiteral("文件不存在"));
  QCOMPARE(SnackBar::shownIn(&window), first);
  QCOMPARE(first->parentWidget(), &window);
  QCOMPARE(first->tone(), SnackBar::Tone::plain);
  testsupport::saveScreenshot(&window, QStringLiteral("snack_bar_plain"));

  // A newer message takes the shown card's place instead of stacking a second one.
  SnackBar* second = SnackBar::showMessage(&window, QStringLiteral("计算错误: cycle"), SnackBar::Tone::error, 50);
  QCOMPARE(second, first);
  QCOMPARE(window.findChildren<SnackBar*>().size(), 1);
  QCOMPARE(second->text(), QStringLiteral("计算错误: cycle"));
  QCOMPARE(second->tone(), SnackBar::Tone::error);
  testsupport::saveScreenshot(&window, QStringLiteral("snack_bar_error"));
  QTRY_VERIFY(!SnackBar::shownIn(&window));

  // The card lets clicks reach the page under it.
  SnackBar::showMessage(page, QStringLiteral("again"));
  QVERIFY(SnackBar::shownIn(&window)->testAttribute(Qt::WA_TransparentForMouseEvents));
}

void TestSharedControls::snackBarFollowsItsWindow() {
  QWidget window;
  window.resize(800, 500);
  window.show();
  SnackBar* bar = SnackBar::showMessage(&window, QString(400, QLatin1Char('W')));
  // At 800 px the very long message gives a card of 672 px, centred with 64 px on either side.
  QCOMPARE(bar->width(), 672);
  QCOMPARE(bar->geometry().bottom(), 500 - SnackBar::kMargin - 1);
  QCOMPARE(bar->x(), (800 - 672) / 2);

  // The geometry is read with no wait after the resize, so the card has to follow its window at
  // once and not on a later timer.
  window.resize(400, 300);
  QCOMPARE(bar->width(), 400 - 2 * SnackBar::kMargin);
  QCOMPARE(bar->geometry().bottom(), 300 - SnackBar::kMargin - 1);
  QCOMPARE(bar->x(), SnackBar::kMargin);

  // A message too long for a narrow window wraps and the card grows upwards to hold it.
  const QString message = QStringLiteral("Error launching installer: not supported on this platform");
  // bar is still used afterwards, which holds because a newer message reuses the shown card. Its
  // bottom stays where it was, so the added height can only go upwards.
  SnackBar::showMessage(&window, message, SnackBar::Tone::error);
  QVERIFY(bar->height() > SnackBar::kHeight);
  QCOMPARE(bar->geometry().bottom(), 300 - SnackBar::kMargin - 1);
  testsupport::saveScreenshot(&window, QStringLiteral("snack_bar_wrapped"));
}

#include "test_shared_controls.moc"
