/*
 * Checks two widgets from the UI kit in real, exposed windows: a frame that stacks a title bar
 * over its content, and a row that holds an install button. The frame case runs once for each
 * order of setting the two parts, then swaps both for new ones while the window is on screen. The
 * row case reads its button's options back, resolves the button's look for hover and press, and
 * clicks it. Each case takes its rows from the _data slot of the same name, as Qt Test expects.
 */
#include <QLabel>
#include <QVBoxLayout>

#include "support/harness.h"
#include "ui/kit/common_button.h"
#include "ui/kit/driver_install_row.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/sub_window_frame.h"

// The frame of a child window (title bar over content, either replaced on its own) and the install row under a
// driver notice.
class TestWindowParts : public QObject {
  Q_OBJECT
 private slots:
  void frameReplacesTitleBarAndContent_data() {
    QTest::addColumn<bool>("contentFirst");
    QTest::newRow("title bar first") << false;
    QTest::newRow("content first") << true;
  }
  void frameReplacesTitleBarAndContent() {
    QFETCH(bool, contentFirst);
    SubWindowFrame frame;
    frame.resize(400, 300);
    auto* bar = new QLabel(QStringLiteral("Title"));
    bar->setFixedHeight(40);
    auto* content = new QLabel(QStringLiteral("Content"));
    if (contentFirst) frame.setContent(content);
    frame.setTitleBar(bar);
    if (!contentFirst) frame.setContent(content);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QCOMPARE(frame.titleBar(), bar);
    QCOMPARE(frame.content(), content);
    QTRY_VERIFY(content->isVisible());
    // The bar is fixed at 40 and the frame is 300 high, so the content starts at y = 40 and gets
    // 300 - 40 = 260, whichever part was set first. The later bar of 30 gives 30 and 270 in the
    // same way.
    QCOMPARE(bar->mapTo(&frame, QPoint(0, 0)).y(), 0);
    QCOMPARE(content->mapTo(&frame, QPoint(0, 0)).y(), 40);
    QCOMPARE(content->height(), 260);  // the content takes the rest of the window

    // A new title bar and a new content take the old ones' places and show at once; the old ones go.
    QPointer<QLabel> oldBar = bar;
    QPointer<QLabel> oldContent = content;
    auto* newBar = new QLabel(QStringLiteral("Titel"));
    newBar->setFixedHeight(30);
    frame.setTitleBar(newBar);
    auto* newContent = new QLabel(QStringLiteral("Inhalt"));
    frame.setContent(newContent);
    QVERIFY(newBar->isVisible());
    QVERIFY(newContent->isVisible());
    // The old bar is still dereferenced here, so the frame has to hide it at once but may delete
    // it only later. The guarded pointers turn null when that deletion runs in the event loop,
    // hence the retrying check that follows.
    QVERIFY(!oldBar->isVisible());
    QTRY_VERIFY(!oldBar && !oldContent);
    QTRY_COMPARE(newContent->mapTo(&frame, QPoint(0, 0)).y(), 30);
    QCOMPARE(newContent->height(), 270);
  }

  void installRow_data() {
    QTest::addColumn<QColor>("textColor");
    QTest::addColumn<QColor>("shownText");
    // An invalid QColor stands for a caller that gives no text colour; the row then has to show
    // neutralMuted.
    QTest::newRow("the neutral button's text") << QColor() << kit_palette::neutralMuted;
    QTest::newRow("a text colour of the caller's") << kit_palette::neutralText << kit_palette::neutralText;
  }
  void installRow() {
    QFETCH(QColor, textColor);
    QFETCH(QColor, shownText);
    int presses = 0;
    DriverInstallRow row(
        {.text = QStringLiteral("Install"), .onPressed = [&presses] { ++presses; }, .textColor = textColor});
    row.resize(300, 60);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    CommonButton* button = row.findChild<CommonButton*>(QStringLiteral("installDriverButton"));
    QCOMPARE(button, row.button());
    QCOMPARE(button->options().text, QStringLiteral("Install"));
    QCOMPARE(button->x(), DriverInstallRow::kTextIndent);
    QVERIFY(button->options().noShadow);
    for (const bool hovered : {false, true}) {
      for (const bool pressed : {false, true}) {
        // The same text colour must come out of all four mixes of hover and press.
        QCOMPARE(CommonButton::resolveLook(button->options(), hovered, pressed).text, shownText);
      }
    }
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    QTRY_COMPARE(presses, 1);
  }
};

KORVANE_TEST_MAIN(TestWindowParts)
#include "test_window_parts.moc"
