/*
 * Checks toast cards twice: stacked by a wrapper that a service reaches through a recording
 * screen, and alone in a plain window. In the stack, a service call puts a toast in the wrapper's
 * manager, the manager lists it with an index and an identity, and the wrapper gives the card for
 * that identity. The cases wait for a card to be fully shown before comparing its pixels or
 * clicking it, since appearing and closing are animated. Cards made directly have to be placed and
 * told to appear by the test itself.
 */
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "core/app/toast_notification_manager.h"
#include "core/app/toast_service.h"
#include "core/util/clock.h"
#include "support/harness.h"
#include "support/image_difference.h"
#include "support/recording_core_ui.h"
#include "ui/kit/toast_notification.h"
#include "ui/kit/toast_service_wrapper.h"

namespace {
// Returns a page without a parent, so whoever receives it has to take it over. The fill flag is
// needed because a child widget does not paint its palette's window colour otherwise.
QWidget* page() {
  auto* content = new QWidget;
  content->setAutoFillBackground(true);
  QPalette pal = content->palette();
  pal.setColor(QPalette::Window, QColor(0xF3, 0xF5, 0xF9));
  content->setPalette(pal);
  auto* layout = new QVBoxLayout(content);
  auto* label = new QLabel(QStringLiteral("Device panel"), content);
  label->setAlignment(Qt::AlignCenter);
  layout->addWidget(label);
  return content;
}

// Goes from stack index to identity to card, and moves the card's own rectangle into its parent's
// coordinates. If there is no such card the result is an empty QRect with left 0 and right -1,
// which fails the callers' position checks instead of passing unnoticed.
QRect cardInWrapper(ToastServiceWrapper& w, int index) {
  for (const auto& shown : w.manager()->shown()) {
    if (shown.index != index) continue;
    ToastNotification* card = w.card(shown.identity);
    if (card) return card->cardRect().translated(card->pos());
  }
  return QRect();
}
}  // namespace

class TestToastServiceWrapper : public QObject {
  Q_OBJECT
  // A screen whose toast stack is wrapper's, as the window's screen hands it.
  CoreUi* screenOf(ToastServiceWrapper& wrapper) {
    m_screen.toastStack = wrapper.manager();
    return &m_screen;
  }
  testsupport::RecordingCoreUi m_screen;

 private slots:
  // Qt Test calls this once before the first case, so all cases here share one time scale.
  void initTestCase() { clock_source::setTimeScale(0.2); }

  void threeToastStack() {
    ToastServiceWrapper wrapper(page());
    wrapper.resize(900, 560);
    wrapper.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wrapper));
    CoreUi* screen = screenOf(wrapper);
    ToastService::showSuccess(screen, "Configuration saved");
    ToastService::showInfo(screen, "No configuration has changed");
    ToastService::showError(screen, "Exception: Device did not answer within 5 seconds");
    QCOMPARE(wrapper.manager()->toasts().size(), 3);
    for (const auto& shown : wrapper.manager()->shown()) {
      QTRY_COMPARE(wrapper.card(shown.identity)->shownAmount(), 1.0);
    }
    for (int i = 0; i < 3; ++i) {
      const QRect card = cardInWrapper(wrapper, i);
      // Tops fall at 80, 136 and 192: a card of 48 px and a gap of 8.
      QCOMPARE(card.top(), 80 + 56 * i);
      QCOMPARE(card.height(), 48);
      // Centred in the band 12 px in from both sides.
      QVERIFY(qAbs((card.left() - 12) - (900 - 12 - 1 - card.right())) <= 1);
    }
    testsupport::saveScreenshot(&wrapper, "toast_stack");
  }

  void longMessageIsCutToTheBand() {
    ToastServiceWrapper wrapper(page());
    wrapper.resize(400, 300);
    wrapper.show();
    ToastService::showInfo(screenOf(wrapper), QString(200, QLatin1Char('W')));
    const QRect card = cardInWrapper(wrapper, 0);
    QVERIFY(card.left() >= 12);
    QVERIFY(card.right() <= 400 - 12);
  }

  void closeButtonFadesAndRemoves() {
    ToastServiceWrapper wrapper(page());
    wrapper.resize(600, 400);
    wrapper.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wrapper));
    ToastService::showError(screenOf(wrapper), "Port busy");
    const QString identity = wrapper.manager()->shown().first().identity;
    // Guarded: on a slow machine the fade can end, and the card be deleted, within one turn of the wait.
    QPointer<ToastNotification> card = wrapper.card(identity);
    QVERIFY(card);
    QTRY_COMPARE(card->shownAmount(), 1.0);
    QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, card->closeButtonRect().center());
    // Accepts either a fade under way or a card already deleted, because the guarded pointer turns
    // null on deletion. The null test has to come first.
    QTRY_VERIFY(!card || card->shownAmount() < 1.0);
    QTRY_VERIFY(wrapper.manager()->toasts().isEmpty());
    QTRY_VERIFY(!wrapper.card(identity));
  }

  // The card is drawn once and shown as an image while it slides: a change of its look (the close button under the
  // pointer, another type) still shows at once. A card alone, without the stack's timer that would dismiss it.
  void cardShowsEachChangeOfItsLook() {
    QWidget window;
    window.resize(600, 400);
    // Declared after its parent window, so it is destroyed first; in the other order the window
    // would delete a card that lives on the stack.
    ToastNotification card(ToastData(QStringLiteral("Saved"), ToastType::success), &window);
    card.place(80, window.width());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    card.appear();
    QTRY_COMPARE(card.shownAmount(), 1.0);
    const QRect close = card.closeButtonRect();
    const QPoint ringOfClose(close.left() + 5, close.center().y());  // inside the hover circle, beside the cross
    const QRect box = card.cardRect();
    const QPoint icon(box.left() + 16 + 8, box.center().y());  // the type's icon
    // Taken before the pointer moves, as the reference for both later comparisons. Widget points
    // are used directly as image pixels, which matches at a pixel ratio of 1.
    const QImage plain = card.grab().toImage();

    QTest::mouseMove(&card, close.center());
    QTRY_VERIFY2(card.grab().toImage().pixel(ringOfClose) != plain.pixel(ringOfClose),
                 "the close button under the pointer shows no hover look");
    QTest::mouseMove(&card, box.center());
    QTRY_VERIFY2(card.grab().toImage().pixel(ringOfClose) == plain.pixel(ringOfClose),
                 "the hover look stays after the pointer left the close button");

    // Changes the type only once the hover look is gone and keeps the text, so a differing icon
    // pixel can come only from the new type. The grab follows without a wait, so an outdated image
    // would be caught.
    card.setToastData(ToastData(QStringLiteral("Saved"), ToastType::error));
    const QImage error = card.grab().toImage();
    QVERIFY2(error.pixel(icon) != plain.pixel(icon),
             qPrintable(QStringLiteral("the error toast shows the success icon (%1 at %2,%3)")
                            .arg(error.pixel(icon), 8, 16)
                            .arg(icon.x())
                            .arg(icon.y())));
  }

  void cardMeasuredAgainOnChange_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("band");
    QTest::addColumn<QString>("nextMessage");
    QTest::addColumn<int>("nextBand");
    QTest::addColumn<bool>("whole");
    const QString longMessage = QStringLiteral("Exception: Device did not answer within 5 seconds on COM3");
    QTest::newRow("window widened: the cut message shows whole") << longMessage << 300 << longMessage << 900 << true;
    QTest::newRow("window narrowed: the message is cut") << longMessage << 900 << longMessage << 300 << false;
    QTest::newRow("a longer message") << QStringLiteral("Saved") << 900 << longMessage << 900 << true;
    QTest::newRow("a shorter message") << longMessage << 900 << QStringLiteral("Saved") << 900 << true;
    QTest::newRow("a shorter message in a narrow window")
        << longMessage << 300 << QStringLiteral("已保存") << 300 << true;
  }

  // The card measures its message (cut to the band) when the message or the band changes, not at each step of its
  // slide: after a change the card holds the new message whole, or cut to the new band, and shows what a card made
  // for them shows.
  void cardMeasuredAgainOnChange() {
    QFETCH(QString, message);
    QFETCH(int, band);
    QFETCH(QString, nextMessage);
    QFETCH(int, nextBand);
    QFETCH(bool, whole);
    QWidget window;
    window.resize(900, 400);
    ToastNotification changed(ToastData(message, ToastType::info), &window);
    changed.place(80, band);
    // A second card, built directly with the final message and band, serves as the reference. It
    // stands at 240, which is 160 px under the first, so both fit in the window without covering
    // each other.
    ToastNotification made(ToastData(nextMessage, ToastType::info), &window);
    made.place(240, nextBand);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    changed.appear();
    made.appear();
    QTRY_COMPARE(changed.shownAmount(), 1.0);
    QTRY_COMPARE(made.shownAmount(), 1.0);
    // The message changes before the band, so for a moment the new message is combined with the
    // old band; only the result after both changes is compared.
    changed.setToastData(ToastData(nextMessage, ToastType::info));
    changed.place(80, nextBand);

    const QRect box = changed.cardRect().translated(changed.pos());
    const int margin = ToastNotification::kBandMargin;
    QVERIFY2(box.left() >= margin && box.right() < nextBand - margin,
             qPrintable(QStringLiteral("the card spans %1 to %2, outside the band of %3")
                            .arg(box.left())
                            .arg(box.right())
                            .arg(nextBand)));
    const int messageWidth = QFontMetrics(changed.font()).horizontalAdvance(nextMessage);
    // A whole message needs a card wider than its text, since the icon and padding come on top. A
    // cut one has to be no wider than the text it could not hold.
    QVERIFY2((box.width() > messageWidth) == whole,
             qPrintable(QStringLiteral("a card %1 px wide for a message of %2 px, which should show %3")
                            .arg(box.width())
                            .arg(messageWidth)
                            .arg(whole ? "whole" : "cut")));
    // Moving the changed card's geometry down by 160 has to give the reference's exactly, so a
    // size left over from the earlier message or band shows up here.
    QCOMPARE(changed.geometry().translated(0, 160), made.geometry());
    const QImage shown = changed.grab().toImage();
    const auto difference = testsupport::largestDifference(shown, made.grab().toImage());
    // No tolerance is allowed: both cards draw the same content in the same way, so a single
    // differing level means something of the old look remained.
    QVERIFY2(difference.first == 0, qPrintable(testsupport::describeDifference(difference, shown)));
  }
};

KORVANE_TEST_MAIN(TestToastServiceWrapper)
#include "test_toast_service_wrapper.moc"
