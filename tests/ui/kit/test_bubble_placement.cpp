/*
 * Checks the bubble of tooltips and popovers from geometry to pixels. The first tests cover where
 * PopoverPositionDelegate puts a bubble around its target, when it reports a changed placement,
 * and the rule that picks another side from the overflow flags. The next ones give a placement and
 * a sideways shift to BubbleDecoration, whose outline must aim the arrow back at the target. The
 * last ones paint: the decoration's box painter straight onto an image, then BubbleImage, which
 * keeps a drawn bubble and must look the same. Targets are given by their centre, bubbles by their
 * top left corner.
 */
#include <QImage>
#include <QPainter>

#include "support/harness.h"
#include "support/image_difference.h"
#include "ui/kit/bubble_box_painter.h"
#include "ui/kit/bubble_image.h"
#include "ui/kit/default_overflow_algorithm.h"
#include "ui/kit/popover_position_delegate.h"

using TP = TooltipPlacement;
// Data columns travel as meta types, so the types used in addColumn() and QFETCH() are declared
// here. The macro has to stand at global scope, before the first use.
Q_DECLARE_METATYPE(TooltipPlacement)
Q_DECLARE_METATYPE(std::optional<QMarginsF>)
Q_DECLARE_METATYPE(std::optional<PlacementShift>)
Q_DECLARE_METATYPE(BubbleDecoration)

class TestBubblePlacement : public QObject {
  Q_OBJECT
 private slots:
  void positioner_data();
  void positioner();
  void reportArrivesFromTheEventLoop();
  void relayoutOnlyWhenInputsChange();
  void overflowRule_data();
  void overflowRule();
  void textForms();
  void shiftIsTheOppositeSide();
  void arrowAimsAtTarget_data();
  void arrowAimsAtTarget();
  void strokeLeavesFaintOuterBorder();
  void bubbleImageLooksAsPaintedDirectly_data();
  void bubbleImageLooksAsPaintedDirectly();
  void bubbleImageDrawnAgainOnlyOnChange_data();
  void bubbleImageDrawnAgainOnlyOnChange();
};

void TestBubblePlacement::positioner_data() {
  QTest::addColumn<QSizeF>("overlay");
  QTest::addColumn<QPointF>("target");
  QTest::addColumn<QSizeF>("targetSize");
  QTest::addColumn<QSizeF>("bubble");
  QTest::addColumn<TooltipPlacement>("requested");
  QTest::addColumn<std::optional<QMarginsF>>("margin");
  QTest::addColumn<QPointF>("position");
  // No report has two meanings: the request was kept without a shift, or no side fits and the
  // bubble is centred.
  QTest::addColumn<std::optional<PlacementShift>>("report");

  const QSizeF win(800, 600);
  const std::optional<QMarginsF> none;
  const std::optional<PlacementShift> noReport;
  // Centred over the target: x is 400 - 120 / 2 = 340, and y is the target's top 280, less the gap
  // 12, less the height 50, which gives 218.
  QTest::newRow("room everywhere keeps top") << win << QPointF(400, 300) << QSizeF(100, 40) << QSizeF(120, 50)
                                             << TP::top << none << QPointF(340, 218) << noReport;
  // End lines up the bottom edges: the target ends at 320, so a bubble 60 high starts at 260.
  QTest::newRow("room everywhere keeps rightEnd")
      << win << QPointF(400, 300) << QSizeF(100, 40) << QSizeF(120, 60) << TP::rightEnd << none
      << QPointF(400 + 50 + 12, 300 - 30 - 10) << noReport;
  QTest::newRow("bottomStart aligns left edges") << win << QPointF(400, 300) << QSizeF(100, 40) << QSizeF(160, 50)
                                                 << TP::bottomStart << none << QPointF(350, 300 + 20 + 12) << noReport;
  QTest::newRow("topEnd aligns right edges") << win << QPointF(400, 300) << QSizeF(100, 40) << QSizeF(160, 50)
                                             << TP::topEnd << none << QPointF(290, 300 - 20 - 12 - 50) << noReport;
  // On the right the bubble would run from 812 to 932, past the overlay's 800. On the left it
  // starts at 760 - 12 - 120 = 628.
  QTest::newRow("right at the right edge flips left")
      << win << QPointF(780, 300) << QSizeF(40, 40) << QSizeF(120, 50) << TP::right << none << QPointF(628, 275)
      << std::optional(PlacementShift{TP::left, 0});
  QTest::newRow("left at the left edge flips right")
      << win << QPointF(20, 300) << QSizeF(40, 40) << QSizeF(120, 50) << TP::left << none << QPointF(20 + 20 + 12, 275)
      << std::optional(PlacementShift{TP::right, 0});
  // Below, it would end at 580 + 15 + 12 + 60 = 667, past 600; above, it starts at 580 - 15 - 12 -
  // 60 = 493. The flip keeps the Start alignment, so x stays at the target's left edge, 160.
  QTest::newRow("bottomStart at the bottom flips to topStart")
      << win << QPointF(200, 580) << QSizeF(80, 30) << QSizeF(150, 60) << TP::bottomStart << none << QPointF(160, 493)
      << std::optional(PlacementShift{TP::topStart, 0});
  QTest::newRow("top at the top flips to bottom")
      << win << QPointF(400, 20) << QSizeF(80, 30) << QSizeF(150, 60) << TP::top << none << QPointF(325, 20 + 15 + 12)
      << std::optional(PlacementShift{TP::bottom, 0});
  // Centred on 750, the bubble would reach 850. It moves 50 to the left, and the report carries
  // that as x = -50 with the placement unchanged.
  QTest::newRow("too wide on the right shifts left")
      << win << QPointF(750, 300) << QSizeF(40, 40) << QSizeF(200, 50) << TP::top << none << QPointF(600, 300 - 25 - 57)
      << std::optional(PlacementShift{TP::top, -50});
  // Centred on 30, it would start at -70, so it moves 70 to the right. It then ends at 200 in an
  // overlay 150 wide and still stays at 0: the left edge has priority.
  QTest::newRow("too wide on the left shifts right, and that wins")
      << QSizeF(150, 600) << QPointF(30, 300) << QSizeF(40, 40) << QSizeF(200, 50) << TP::bottom << none
      << QPointF(0, 300 + 20 + 12) << std::optional(PlacementShift{TP::bottom, 70});
  // Above the target there are 25 units, while gap and bubble need 92. The bubble lands at (200 -
  // 180) / 2 = 10 and (100 - 80) / 2 = 10, over the target.
  QTest::newRow("no side fits: centred, no report")
      << QSizeF(200, 100) << QPointF(100, 50) << QSizeF(50, 50) << QSizeF(180, 80) << TP::top << none << QPointF(10, 10)
      << noReport;
  // Starts at 150 - 20 - 12 - 100 = 18, which is inside the overlay. The next row repeats it with
  // a left margin of 20, and 18 is then too little.
  QTest::newRow("left just fits without a margin") << win << QPointF(150, 300) << QSizeF(40, 40) << QSizeF(100, 50)
                                                   << TP::left << none << QPointF(18, 275) << noReport;
  QTest::newRow("left margin sets the left flag")
      << win << QPointF(150, 300) << QSizeF(40, 40) << QSizeF(100, 50) << TP::left
      << std::optional(QMarginsF(20, 0, 0, 0)) << QPointF(182, 275) << std::optional(PlacementShift{TP::right, 0});
  QTest::newRow("top margin sets the top flag")
      << win << QPointF(400, 100) << QSizeF(40, 40) << QSizeF(100, 50) << TP::top
      << std::optional(QMarginsF(0, 30, 0, 0)) << QPointF(350, 100 + 20 + 12)
      << std::optional(PlacementShift{TP::bottom, 0});
  // The bubble ends at 682 + 100 = 782, within 800. Were the right margin of 500 counted, the
  // limit would be 300 and the bubble could not stay on this side.
  QTest::newRow("right and bottom margins are not used")
      << win << QPointF(650, 520) << QSizeF(40, 40) << QSizeF(100, 50) << TP::right
      << std::optional(QMarginsF(0, 0, 500, 500)) << QPointF(682, 495) << noReport;
}

void TestBubblePlacement::positioner() {
  QFETCH(QSizeF, overlay);
  QFETCH(QPointF, target);
  QFETCH(QSizeF, targetSize);
  QFETCH(QSizeF, bubble);
  QFETCH(TooltipPlacement, requested);
  QFETCH(std::optional<QMarginsF>, margin);
  QFETCH(QPointF, position);
  QFETCH(std::optional<PlacementShift>, report);

  const PopoverPositionDelegate delegate(target, targetSize, 12, requested, margin);
  const auto layout = delegate.layout(overlay, bubble);
  QCOMPARE(layout.position, position);
  // Compared first, so that a mismatch ends the test before the next line reads an empty report.
  // The reports are then compared as text, which makes a failure legible.
  QCOMPARE(layout.report.has_value(), report.has_value());
  if (report) QCOMPARE(layout.report->toString(), report->toString());
}

void TestBubblePlacement::reportArrivesFromTheEventLoop() {
  QList<PlacementShift> reports;
  const PopoverPositionDelegate flips(QPointF(780, 300), QSizeF(40, 40), 12, TP::right, std::nullopt,
                                      [&](const PlacementShift& s) { reports << s; });
  QCOMPARE(flips.getPositionForChild(QSizeF(800, 600), QSizeF(120, 50)), QPointF(628, 275));
  QVERIFY(reports.isEmpty());  // never during layout
  QTRY_COMPARE(reports.size(), 1);
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  QCOMPARE(reports.first(), (PlacementShift{TP::left, 0}));

  const PopoverPositionDelegate keeps(QPointF(400, 300), QSizeF(40, 40), 12, TP::right, std::nullopt,
                                      [&](const PlacementShift& s) { reports << s; });
  keeps.getPositionForChild(QSizeF(800, 600), QSizeF(120, 50));
  // There is no event to wait for here, so queued calls get two rounds of the loop to arrive; the
  // count has to stay at the 1 from before.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  QCOMPARE(reports.size(), 1);
}

void TestBubblePlacement::relayoutOnlyWhenInputsChange() {
  // This one has margins and the others have none, so the first check also shows that a changed
  // margin alone asks for no new layout. The rest change one more input each: target, target size,
  // gap and placement.
  const PopoverPositionDelegate base(QPointF(10, 10), QSizeF(20, 20), 12, TP::top, QMarginsF(1, 1, 1, 1));
  QVERIFY(!PopoverPositionDelegate(QPointF(10, 10), QSizeF(20, 20), 12, TP::top).shouldRelayout(base));
  QVERIFY(PopoverPositionDelegate(QPointF(11, 10), QSizeF(20, 20), 12, TP::top).shouldRelayout(base));
  QVERIFY(PopoverPositionDelegate(QPointF(10, 10), QSizeF(21, 20), 12, TP::top).shouldRelayout(base));
  QVERIFY(PopoverPositionDelegate(QPointF(10, 10), QSizeF(20, 20), 16, TP::top).shouldRelayout(base));
  QVERIFY(PopoverPositionDelegate(QPointF(10, 10), QSizeF(20, 20), 12, TP::left).shouldRelayout(base));
}

void TestBubblePlacement::overflowRule_data() {
  QTest::addColumn<QString>("flags");  // letters t b r l of the set flags
  QTest::addColumn<TooltipPlacement>("requested");
  QTest::addColumn<TooltipPlacement>("used");
  QTest::newRow("no flag keeps") << "" << TP::leftEnd << TP::leftEnd;
  // While the requested side itself is clear, a flag set elsewhere drops the Start or End and
  // leaves the plain side.
  QTest::newRow("below with bottom clear") << "t" << TP::bottomEnd << TP::bottom;
  QTest::newRow("above with top clear") << "r" << TP::topStart << TP::top;
  QTest::newRow("left with left clear") << "t" << TP::leftStart << TP::left;
  QTest::newRow("right with right clear") << "b" << TP::rightEnd << TP::right;
  // With left and right both blocked, a sideways request turns vertical: below if top is set,
  // above in the next row, where top is clear.
  QTest::newRow("both sides and top set") << "lrt" << TP::right << TP::bottom;
  QTest::newRow("both sides, top clear") << "lrb" << TP::left << TP::top;
  QTest::newRow("topEnd at the top") << "t" << TP::topEnd << TP::bottomEnd;
  QTest::newRow("bottomStart at the bottom") << "b" << TP::bottomStart << TP::topStart;
  QTest::newRow("top blocked both ways") << "tb" << TP::top << TP::bottom;
  QTest::newRow("left blocked") << "l" << TP::left << TP::right;
  QTest::newRow("right blocked") << "r" << TP::right << TP::left;
  // For an aligned sideways request the alignment can give way before the side: with bottom set as
  // well, leftStart stays on the left as leftEnd; with left alone it crosses to rightStart. The
  // End forms do the same with top.
  QTest::newRow("leftStart with bottom set") << "lb" << TP::leftStart << TP::leftEnd;
  QTest::newRow("leftStart, bottom clear") << "l" << TP::leftStart << TP::rightStart;
  QTest::newRow("leftEnd with top set") << "lt" << TP::leftEnd << TP::leftStart;
  QTest::newRow("leftEnd, top clear") << "l" << TP::leftEnd << TP::rightEnd;
  QTest::newRow("rightStart with bottom set") << "rb" << TP::rightStart << TP::rightEnd;
  QTest::newRow("rightStart, bottom clear") << "r" << TP::rightStart << TP::leftStart;
  QTest::newRow("rightEnd with top set") << "rt" << TP::rightEnd << TP::rightStart;
  QTest::newRow("rightEnd, top clear") << "r" << TP::rightEnd << TP::leftEnd;
}

void TestBubblePlacement::overflowRule() {
  QFETCH(QString, flags);
  QFETCH(TooltipPlacement, requested);
  QFETCH(TooltipPlacement, used);
  // The initialiser is positional: top, bottom, right, left. An absent letter leaves its flag
  // false.
  const OverflowEdge edge{flags.contains('t'), flags.contains('b'), flags.contains('r'), flags.contains('l')};
  QCOMPARE(tooltip_placement::toString(defaultOverflowAlgorithm(edge, requested)), tooltip_placement::toString(used));
}

void TestBubblePlacement::textForms() {
  QCOMPARE(tooltip_placement::toString(TP::bottomStart), QStringLiteral("TooltipPlacement.bottomStart"));
  QCOMPARE(tooltip_placement::toString(TP::rightEnd), QStringLiteral("TooltipPlacement.rightEnd"));
  QCOMPARE((OverflowEdge{true, false, true, false}).toString(),
           QStringLiteral("OverflowEdge{top: true, bottom: false, right: true, left: false}"));
  QCOMPARE((PlacementShift{TP::left, -12.5}).toString(),
           QStringLiteral("PlacementShift{placement: TooltipPlacement.left, x: -12.5}"));
  QCOMPARE((PlacementShift{TP::top, 0}).toString(),
           QStringLiteral("PlacementShift{placement: TooltipPlacement.top, x: 0.0}"));
  QCOMPARE((PlacementShift{TP::top, 70}).toString(),
           QStringLiteral("PlacementShift{placement: TooltipPlacement.top, x: 70.0}"));
  QVERIFY((PlacementShift{TP::top, 1}) != (PlacementShift{TP::top, 2}));
  QVERIFY((PlacementShift{TP::top, 1}) != (PlacementShift{TP::bottom, 1}));
}

void TestBubblePlacement::shiftIsTheOppositeSide() {
  const QList<QPair<TP, TP>> pairs = {{TP::top, TP::bottom},           {TP::topStart, TP::bottomStart},
                                      {TP::topEnd, TP::bottomEnd},     {TP::left, TP::right},
                                      {TP::leftStart, TP::rightStart}, {TP::leftEnd, TP::rightEnd}};
  // Both directions are checked, so the six pairs cover twelve placements and show that shift()
  // undoes itself and keeps Start or End.
  for (const auto& [a, b] : pairs) {
    QCOMPARE(tooltip_placement::shift(a), b);
    QCOMPARE(tooltip_placement::shift(b), a);
  }
  QCOMPARE(BubbleMeta{}.halfBase(), 8 * std::tan(35 * std::numbers::pi / 180));
  // A second number, worked out apart from the formula: the tangent of 35 degrees is about
  // 0.70021, and 8 times that is 5.6017.
  QVERIFY(std::abs(BubbleMeta{}.halfBase() - 5.6017) < 1e-4);
}

void TestBubblePlacement::arrowAimsAtTarget_data() {
  QTest::addColumn<TooltipPlacement>("placement");
  QTest::addColumn<double>("shift");
  QTest::addColumn<QPointF>("insideArrow");  // just inside the apex, outside the box
  // At the same distance from the box's edge as the point before, but beside the arrow.
  QTest::addColumn<QPointF>("outside");
  // Box at (0,0) 120 x 50, target 40 x 30.
  QTest::newRow("top: under the middle") << TP::top << 0.0 << QPointF(60, 56) << QPointF(45, 56);
  // The bubble moved 50 left while the target stayed, so inside the box the arrow goes 50 right:
  // 60 + 50 = 110.
  QTest::newRow("top shifted left: drawn back") << TP::top << -50.0 << QPointF(110, 56) << QPointF(60, 56);
  QTest::newRow("bottom: over the middle") << TP::bottom << 0.0 << QPointF(60, -6) << QPointF(80, -6);
  // Half of the target's width 40 is 20, measured from the box's left edge; topEnd measures the
  // same from the right, 120 - 20 = 100.
  QTest::newRow("bottomStart: half the target from the left")
      << TP::bottomStart << 0.0 << QPointF(20, -6) << QPointF(60, -6);
  QTest::newRow("topEnd: half the target from the right") << TP::topEnd << 0.0 << QPointF(100, 56) << QPointF(60, 56);
  QTest::newRow("right: on the left edge") << TP::right << 0.0 << QPointF(-6, 25) << QPointF(-6, 10);
  // Half the target's height 30 is 15: down from the top for Start, up from the bottom for End, 50
  // - 15 = 35.
  QTest::newRow("leftStart: on the right edge") << TP::leftStart << 0.0 << QPointF(126, 15) << QPointF(126, 30);
  QTest::newRow("leftEnd: on the right edge") << TP::leftEnd << 0.0 << QPointF(126, 35) << QPointF(126, 20);
}

void TestBubblePlacement::arrowAimsAtTarget() {
  QFETCH(TooltipPlacement, placement);
  QFETCH(double, shift);
  QFETCH(QPointF, insideArrow);
  QFETCH(QPointF, outside);
  BubbleDecoration d;
  d.placement = placement;
  d.shiftX = shift;
  // This is the target's size, not the bubble's; the bubble's rectangle is passed to outline().
  d.boxSize = QSizeF(40, 30);
  const QPainterPath path = d.outline(QRectF(0, 0, 120, 50));
  QVERIFY(path.contains(insideArrow));
  QVERIFY(!path.contains(outside));
  QVERIFY(path.contains(QPointF(60, 25)));
}

void TestBubblePlacement::strokeLeavesFaintOuterBorder() {
  BubbleDecoration d;
  d.color = Qt::white;
  d.borderColor = QColor(0xE4, 0xE7, 0xED);
  d.style = PaintingStyle::stroke;
  d.placement = TP::top;
  d.boxSize = QSizeF(40, 30);
  d.shadows = {BoxShadow{QColor(0, 0, 0, 26), QPointF(0, 2), 6, 0}};
  QImage image(200, 140, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so it is cleared before any alpha is read from it.
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    // The box covers x 40 to 160 and y 30 to 90, so the column x = 100 read below runs through its
    // middle and through the arrow.
    d.createBoxPainter().paint(p, QPointF(40, 30), QSizeF(120, 60));
  }
  QCOMPARE(image.pixelColor(100, 60), QColor(Qt::white));  // refilled over the shadow
  QVERIFY(qAlpha(image.pixel(100, 93)) > 0);               // shadow below the box
  QCOMPARE(qAlpha(image.pixel(100, 139)), 0);              // and nothing far away
  QVERIFY(image.pixelColor(100, 97).alpha() > 0);          // the arrow under the box
  // Nothing painted without a size.
  QImage blank(20, 20, QImage::Format_ARGB32_Premultiplied);
  blank.fill(Qt::transparent);
  {
    QPainter p(&blank);
    d.createBoxPainter().paint(p, QPointF(0, 0), QSizeF());
  }
  QCOMPARE(qAlpha(blank.pixel(10, 10)), 0);
}

namespace {

// A popover's look: stroke, one shadow below.
BubbleDecoration popoverLook(TP placement, double shift = 0) {
  BubbleDecoration d;
  d.style = PaintingStyle::stroke;
  d.placement = placement;
  d.shiftX = shift;
  d.boxSize = QSizeF(40, 30);
  d.shadows = {BoxShadow{QColor(0, 0, 0, 26), QPointF(0, 2), 6, 0}};
  return d;
}

// A window-like ground of the given pixel ratio, grey so that both the fill and the shadow show on it.
QImage ground(qreal ratio) {
  // The logical size stays 260 x 200: at ratio 1.5 the image has 390 x 300 pixels. The ratio is
  // set before a painter opens, so the tests give logical coordinates throughout.
  QImage image(QSize(260, 200) * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(QColor(0xF0, 0xF2, 0xF5));
  return image;
}

}  // namespace

void TestBubblePlacement::bubbleImageLooksAsPaintedDirectly_data() {
  QTest::addColumn<BubbleDecoration>("decoration");
  QTest::addColumn<qreal>("ratio");
  QTest::addColumn<double>("opacity");
  QTest::newRow("popover above its control") << popoverLook(TP::top) << qreal(1) << 1.0;
  QTest::newRow("below, moved left by the positioner") << popoverLook(TP::bottomStart, -30) << qreal(1) << 1.0;
  QTest::newRow("left of its control") << popoverLook(TP::leftEnd) << qreal(1) << 1.0;
  QTest::newRow("right of its control, pixel ratio 2") << popoverLook(TP::right) << qreal(2) << 1.0;
  QTest::newRow("pixel ratio 1.5") << popoverLook(TP::top) << qreal(1.5) << 1.0;
  BubbleDecoration spread = popoverLook(TP::top);
  spread.shadows = {BoxShadow{QColor(0, 0, 0, 60), QPointF(3, 5), 10, 4}};
  QTest::newRow("a wide, spread shadow") << spread << qreal(1) << 1.0;
  BubbleDecoration plain = popoverLook(TP::bottom);
  plain.style = PaintingStyle::fill;
  plain.shadows.clear();
  QTest::newRow("filled, no shadow") << plain << qreal(1) << 1.0;
}

// Shown as an image, the bubble is the one its painter paints: box, arrow, border and the whole of its shadows.
void TestBubblePlacement::bubbleImageLooksAsPaintedDirectly() {
  QFETCH(BubbleDecoration, decoration);
  QFETCH(qreal, ratio);
  QFETCH(double, opacity);
  // The box runs from (70, 60) to (190, 130) on a ground of 260 x 200, which leaves at least 60 on
  // each side for arrow and shadow.
  const QPointF offset(70, 60);
  const QSizeF size(120, 70);
  QImage direct = ground(ratio);
  {
    QPainter p(&direct);
    p.setOpacity(opacity);
    decoration.createBoxPainter().paint(p, offset, size);
  }
  QImage shown = ground(ratio);
  BubbleImage bubble;
  {
    QPainter p(&shown);
    p.setOpacity(opacity);
    bubble.paint(p, decoration, offset, size);
  }
  const auto difference = testsupport::largestDifference(direct, shown);
  // Compositing the bubble as one image rounds its partly covered pixels apart from painting it in steps: by a few
  // levels of 255, which the eye does not see.
  QVERIFY2(difference.first <= 4, qPrintable(testsupport::describeDifference(difference, direct)));
}

void TestBubblePlacement::bubbleImageDrawnAgainOnlyOnChange_data() {
  QTest::addColumn<BubbleDecoration>("next");
  QTest::addColumn<QSizeF>("nextSize");
  QTest::addColumn<qreal>("nextRatio");
  QTest::addColumn<bool>("drawnAgain");
  // The first paint is made with this look at 120 x 70 and ratio 1; the rows describe the second.
  const BubbleDecoration same = popoverLook(TP::top);
  QTest::newRow("the same look and size") << same << QSizeF(120, 70) << qreal(1) << false;
  QTest::newRow("another size") << same << QSizeF(120, 90) << qreal(1) << true;
  QTest::newRow("turned below") << popoverLook(TP::bottom) << QSizeF(120, 70) << qreal(1) << true;
  QTest::newRow("moved sideways") << popoverLook(TP::top, 12) << QSizeF(120, 70) << qreal(1) << true;
  BubbleDecoration dark = same;
  dark.color = QColor(0x30, 0x31, 0x33);
  QTest::newRow("another fill") << dark << QSizeF(120, 70) << qreal(1) << true;
  BubbleDecoration target = same;
  target.boxSize = QSizeF(60, 30);
  QTest::newRow("another control's size") << target << QSizeF(120, 70) << qreal(1) << true;
  QTest::newRow("another screen's pixel ratio") << same << QSizeF(120, 70) << qreal(2) << true;
}

// Repaints with the same look, size and pixel ratio show the image drawn before; any change draws it afresh.
void TestBubblePlacement::bubbleImageDrawnAgainOnlyOnChange() {
  QFETCH(BubbleDecoration, next);
  QFETCH(QSizeF, nextSize);
  QFETCH(qreal, nextRatio);
  QFETCH(bool, drawnAgain);
  BubbleImage bubble;
  QImage first = ground(1);
  {
    QPainter p(&first);
    bubble.paint(p, popoverLook(TP::top), QPointF(70, 60), QSizeF(120, 70));
  }
  // The cache key identifies an image's content: it changes when the image is replaced or drawn
  // on, and stays when it is only shown.
  const qint64 drawn = bubble.image().cacheKey();
  // The ratio is not an argument of paint(); it reaches the bubble through the painter's device.
  QImage second = ground(nextRatio);
  {
    QPainter p(&second);
    p.setOpacity(0.4);  // a step of a fade: the same image, drawn fainter
    bubble.paint(p, next, QPointF(70, 60), nextSize);
  }
  QVERIFY2((bubble.image().cacheKey() != drawn) == drawnAgain,
           drawnAgain ? "the bubble kept its old image" : "the bubble was drawn again for the same look and size");
}

KORVANE_TEST_MAIN(TestBubblePlacement)
#include "test_bubble_placement.moc"
