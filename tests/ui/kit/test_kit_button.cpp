/*
 * Runs the kit's button kinds through one shared keyboard and accessibility test, then checks the
 * focus ring of CommonButton and the arrow keys of ToggleSwitch separately. make() builds a button
 * for a kind and ties that kind's own way of reporting a tap to a single counter. The shared test
 * can therefore press keys and compare the counter without knowing the class, apart from closing a
 * menu that a tap has opened.
 */
#include <QAccessible>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>

#include "support/await_task.h"
#include "support/harness.h"
#include "ui/kit/common_button.h"
#include "ui/kit/title_bar_button.h"
#include "ui/kit/title_bar_menu.h"
#include "ui/kit/toggle_switch.h"

// The kit's hand-drawn buttons work from the keyboard and for assistive tools like any Qt button: Tab reaches
// them, Space, Return and Enter tap them, and they present themselves as buttons with their label.
class TestKitButton : public QObject {
  Q_OBJECT
 public:
  // menuButton is a CommonButton as well, one whose options carry menu entries.
  enum class Kind { commonButton, menuButton, toggleSwitch, titleBarButton, menuRow };
  Q_ENUM(Kind)

 private slots:
  void keyboardAndAccessibility_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("name");
    QTest::newRow("CommonButton") << Kind::commonButton << QStringLiteral("Connect");
    QTest::newRow("CommonButton with a menu") << Kind::menuButton << QStringLiteral("More");
    QTest::newRow("ToggleSwitch") << Kind::toggleSwitch << QStringLiteral("Serial port");
    QTest::newRow("title-bar button") << Kind::titleBarButton << QStringLiteral("Close");
    QTest::newRow("menu row") << Kind::menuRow << QStringLiteral("Language");
  }
  void keyboardAndAccessibility() {
    QFETCH(Kind, kind);
    QFETCH(QString, name);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Gives Tab a known starting point just ahead of the button.
    auto* before = new QLineEdit(&window);
    layout->addWidget(before);
    int taps = 0;
    QAbstractButton* button = make(kind, name, &taps);
    // make() returns the button without a parent. Adding it to the layout hands it to the window,
    // which then owns it and places it after the line edit in the tab order.
    layout->addWidget(button);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::Button);
    QCOMPARE(accessible->text(QAccessible::Name), name);

    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), button);

    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
      // Compared with the count before the key, so each key must add its own tap: Space takes it
      // from 0 to 1, Return to 2, Enter to 3.
      const int was = taps;
      QTest::keyClick(button, key);
      QTRY_COMPARE_WITH_TIMEOUT(taps, was + 1, testsupport::kAwaitTimeoutMs);
      // An open menu is a popup that would take the next key, so it is hidden and the button must
      // report it closed before the loop goes on.
      if (auto* menuButton = qobject_cast<CommonButton*>(button); menuButton && menuButton->menu()) {
        menuButton->menu()->hide();
        QTRY_VERIFY_WITH_TIMEOUT(!menuButton->isMenuOpen(), testsupport::kAwaitTimeoutMs);
      }
    }
  }

  // A click focuses a button without the focus ring (the mouse sees the look it always had); Tab shows it.
  void focusRingOnlyFromTheKeyboard() {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QLineEdit(&window);
    auto* button = new CommonButton(CommonButton::neutral(QStringLiteral("Cancel")), &window);
    layout->addWidget(before);
    layout->addWidget(button);
    window.show();
    // Waits for an active window, not just an exposed one, because keyboard focus depends on it.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(button->hasFocus());
    QVERIFY(!button->hasKeyboardFocus());
    // Moves the focus away first, so that the next Tab arrives at the button afresh and not from
    // the click.
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    QVERIFY(button->hasKeyboardFocus());
    before->setFocus();
    QVERIFY(!button->hasKeyboardFocus());
  }

  // Left and Right ask a switch for the neighbouring segment; nothing past either end.
  void switchArrows() {
    QList<int> asked;
    ToggleSwitch::Options options;
    options.items = {{"Serial port"}, {"Bluetooth"}, {"Both"}};
    options.selectedIndex = 0;
    // Only records the request and leaves the selection alone, so the switch stays at the index
    // the test has set.
    options.onChanged = [&asked](int index) { asked << index; };
    ToggleSwitch toggle(options);
    QTest::keyClick(&toggle, Qt::Key_Left);
    QTest::keyClick(&toggle, Qt::Key_Right);
    options.selectedIndex = 2;
    toggle.setOptions(options);
    QTest::keyClick(&toggle, Qt::Key_Right);
    QTest::keyClick(&toggle, Qt::Key_Left);
    // At index 0 Left asks nothing and Right asks for 1; at index 2 Right asks nothing and Left
    // asks for 1.
    QCOMPARE(asked, (QList<int>{1, 1}));
  }

 private:
  // The caller takes ownership of the returned widget. The handlers keep the taps pointer, so the
  // counter must be valid for as long as the button can be tapped.
  static QAbstractButton* make(Kind kind, const QString& name, int* taps) {
    switch (kind) {
      case Kind::commonButton: {
        CommonButton::Options o = CommonButton::primary(name);
        o.onPressed = [taps] { ++*taps; };
        return new CommonButton(o);
      }
      case Kind::menuButton: {
        CommonButton::Options o = CommonButton::toolbar(name);
        o.menuItems = QList<CommonButtonMenuEntry>{{"Import", 1}};
        o.onMenuItemSelected = [](const QVariant&) {};
        // Tapping this kind opens its menu, so the opening is what counts as the tap; choosing an
        // entry does nothing.
        o.onMenuOpened = [taps] { ++*taps; };
        return new CommonButton(o);
      }
      case Kind::toggleSwitch: {
        // Created with empty options first, because the handler below needs the pointer to the
        // finished switch.
        auto* toggle = new ToggleSwitch({});
        ToggleSwitch::Options o;
        o.items = {{name}, {"Bluetooth"}};
        // The owner follows each request, as the pages do.
        o.onChanged = [taps, toggle](int index) {
          ++*taps;
          ToggleSwitch::Options next = toggle->options();
          next.selectedIndex = index;
          toggle->setOptions(next);
        };
        toggle->setOptions(o);
        return toggle;
      }
      case Kind::titleBarButton: {
        auto* button = new TitleBarButton(QSize(32, 28), {});
        // The constructor is given no label here, so the name that assistive tools read has to be
        // set separately.
        button->setAccessibleName(name);
        QObject::connect(button, &QAbstractButton::clicked, [taps] { ++*taps; });
        return button;
      }
      case Kind::menuRow: {
        auto* row = new TitleBarMenuRow(name, {}, {}, false);
        QObject::connect(row, &QAbstractButton::clicked, [taps] { ++*taps; });
        return row;
      }
    }
    return nullptr;
  }
};

KORVANE_TEST_MAIN(TestKitButton)
#include "test_kit_button.moc"
