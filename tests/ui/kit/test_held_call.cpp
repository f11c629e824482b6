/*
 * Checks that a widget keeps a running callback alive when that callback hands the widget new
 * ones. Each data row builds one widget, installs Probe callbacks through a redraw closure, shows
 * the window and performs one user action. The Probe that is called runs the same redraw, which
 * replaces the widget's callbacks, and then looks itself up in a Record shared by its copies. The
 * test passes when the action led to one call and the called copy was still registered after it.
 */
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QVBoxLayout>
#include <memory>

#include "support/button_menus.h"
#include "support/harness.h"
#include "ui/debug/log_file_list.h"
#include "ui/files/configuration_list_item.h"
#include "ui/kit/common_button.h"
#include "ui/kit/toggle_switch.h"

namespace {
// A callback that knows which of its copies are alive. Its action hands the widget new callbacks, as a page that
// draws its rows again from inside a row's action does; afterwards it notes whether the copy that was running is
// still there (it reads nothing of itself after the action: that is what a destroyed one must not do).
struct Probe {
  // Held by shared_ptr, so the counts outlive the copies they describe. The addresses in alive
  // serve as set keys and are not dereferenced.
  struct Record {
    QSet<const Probe*> alive;
    int calls = 0;
    int diedInCall = 0;
  };
  std::shared_ptr<Record> record;
  std::function<void()> action;

  Probe(std::shared_ptr<Record> r, std::function<void()> a) : record(std::move(r)), action(std::move(a)) {
    record->alive.insert(this);
  }
  // std::function copies its target when it is itself copied, so each copy has to register its own
  // address. Declaring this constructor also leaves Probe without a move constructor: a move
  // copies and registers too.
  Probe(const Probe& other) : record(other.record), action(other.action) { record->alive.insert(this); }
  Probe& operator=(const Probe&) = delete;
  ~Probe() { record->alive.remove(this); }

  // Takes arguments of any kind and ignores them, so one Probe fits callbacks with different
  // signatures, such as a press or a chosen index.
  template <typename... Args>
  void operator()(Args&&...) const {
    // These locals stand in for the members, because act() may destroy this object. Reading record
    // or action afterwards would then touch freed memory.
    const std::shared_ptr<Record> kept = record;
    const std::function<void()> act = action;
    const Probe* self = this;
    ++kept->calls;
    act();
    if (!kept->alive.contains(self)) ++kept->diedInCall;
  }
};
}  // namespace

// A row, card or button whose callback leads its page to hand it new callbacks at once never destroys the callback
// that is running: each widget that lists rows or acts for them, through the action a technician takes on it.
class TestHeldCall : public QObject {
  Q_OBJECT
 public:
  enum class Case { buttonPress, buttonMenuEntry, toggleSwitch, fileRowEnter, fileRowDoubleClick, logListClick };
  Q_ENUM(Case)

 private slots:
  void callbackOutlivesTheRedrawItCauses_data() {
    QTest::addColumn<Case>("kind");
    QTest::newRow("button pressed") << Case::buttonPress;
    QTest::newRow("button menu entry chosen") << Case::buttonMenuEntry;
    QTest::newRow("toggle switch segment") << Case::toggleSwitch;
    QTest::newRow("file row: Enter in the rename field") << Case::fileRowEnter;
    QTest::newRow("file row: double click on the name") << Case::fileRowDoubleClick;
    QTest::newRow("log file list: row clicked") << Case::logListClick;
  }
  void callbackOutlivesTheRedrawItCauses() {
    QFETCH(Case, kind);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    window.resize(600, 300);
    auto record = std::make_shared<Probe::Record>();
    // The redraw closures capture this variable by reference, as a lambda cannot name itself. It
    // must be assigned before the first redraw() call, which copies it into the Probes.
    std::function<void()> redraw;
    std::function<void()> act;

    switch (kind) {
      case Case::buttonPress:
      case Case::buttonMenuEntry: {
        auto* button = new CommonButton(CommonButton::toolbar(QStringLiteral("Go")), &window);
        layout->addWidget(button);
        redraw = [button, &redraw, record] {
          CommonButton::Options options = CommonButton::toolbar(QStringLiteral("Go again"));
          // The options are built anew, so the menu entries have to be carried over for the redraw
          // to leave them in place.
          if (button->options().menuItems) options.menuItems = button->options().menuItems;
          options.onPressed = Probe(record, redraw);
          options.onMenuItemSelected = Probe(record, redraw);
          button->setOptions(options);
        };
        // Installs the first Probes. Without this call the action would find none to run and the
        // call count would stay 0.
        redraw();
        if (kind == Case::buttonMenuEntry) {
          // Starts from the button's current options, which keeps the Probes just installed and
          // adds the menu entry.
          CommonButton::Options options = button->options();
          options.menuItems = QList<CommonButtonMenuEntry>{{QStringLiteral("One"), QStringLiteral("one")}};
          button->setOptions(options);
          act = [button] { testsupport::chooseMenuEntry(button, QStringLiteral("one")); };
        } else {
          act = [button] { QTest::mouseClick(button, Qt::LeftButton); };
        }
        break;
      }
      case Case::toggleSwitch: {
        ToggleSwitch::Options options;
        options.items = {{QStringLiteral("Serial port")}, {QStringLiteral("Bluetooth")}};
        auto* toggle = new ToggleSwitch(options, &window);
        layout->addWidget(toggle);
        redraw = [toggle, &redraw, record] {
          ToggleSwitch::Options next = toggle->options();
          next.onChanged = Probe(record, redraw);
          toggle->setOptions(next);
        };
        redraw();
        act = [toggle] { testsupport::clickToggleItem(toggle, 1); };
        break;
      }
      case Case::fileRowEnter:
      case Case::fileRowDoubleClick: {
        ConfigurationListItem::Params params;
        params.configFile.name = QStringLiteral("foobar(1)");
        params.configFile.path = QStringLiteral("configs/foobar(1).json");
        // Enter needs the rename field in use, while the double click needs the name shown as a
        // label.
        params.isEditing = kind == Case::fileRowEnter;
        params.editingIndex = 0;
        params.fileNameText = QStringLiteral("renamed");
        auto* row = new ConfigurationListItem(params, &window);
        layout->addWidget(row);
        redraw = [row, &redraw, record] {
          ConfigurationListItem::Params next = row->params();
          // Both callbacks count into one record, so an action that set off both would give 2 and
          // fail the test.
          next.onSaveFileName = Probe(record, redraw);
          next.onStartEdit = Probe(record, redraw);
          row->setParams(next);
        };
        redraw();
        if (kind == Case::fileRowEnter) {
          act = [row] { QTest::keyClick(row->nameField(), Qt::Key_Return); };
        } else {
          act = [row] { QTest::mouseDClick(row->nameLabel()->parentWidget(), Qt::LeftButton); };
        }
        break;
      }
      case Case::logListClick: {
        auto* list = new LogFileList(nullptr, &window);
        layout->addWidget(list);
        redraw = [list, &redraw, record] {
          LogFileList::Params next = list->params();
          next.logFiles = {{QStringLiteral("DeviceLogs/a.js"), {}}, {QStringLiteral("DeviceLogs/b.js"), {}}};
          next.onFileSelected = Probe(record, redraw);
          next.onFileChecked = Probe(record, redraw);
          list->setParams(next);
        };
        redraw();
        act = [list] {
          // Worked out when the action runs, after the window is exposed, so the row has its final
          // place. visualRect() gives viewport coordinates, hence the click on the viewport.
          const QRect second = list->visualRect(list->model()->index(1, 0));
          QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
        };
        break;
      }
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    act();
    // Checked first, because with no call at all diedInCall would be 0 as well and prove nothing.
    QVERIFY2(record->calls == 1, qPrintable(QStringLiteral("called %1 times").arg(record->calls)));
    QVERIFY2(record->diedInCall == 0, "the running callback was destroyed by the redraw it caused");
  }
};

KORVANE_TEST_MAIN(TestHeldCall)
#include "test_held_call.moc"
