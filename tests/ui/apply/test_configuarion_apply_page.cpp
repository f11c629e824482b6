// The apply page as a technician meets it, in the work window at its own size: the driver card's faces, the start
// and the pickers, the bar, Bluetooth mode, the ways out with the tear-down, the two dialogs of the records, and
// the layout and texts of each face in English and Chinese.
#include <QDir>
#include <QEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QScrollBar>

#include "core/api/api_config.h"
#include "core/api/language_provider.h"
#include "core/api/root_text.h"
#include "core/app/app_root.h"
#include "core/app/app_services.h"
#include "core/app/common_flag_provider.h"
#include "core/app/linux_windows_tools.h"
#include "core/app/toast_notification_manager.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/connection/driver_service.h"
#include "core/link/bluetooth_provider.h"
#include "core/link/communication_manager.h"
#include "core/link/serial_port_enumerator.h"
#include "core/runner/command_item.h"
#include "core/runner/command_progress_dialog_state.h"
#include "core/util/clock.h"
#include "core/util/json.h"
#include "existing_paths_enumerator.h"
#include "one_port_enumerator.h"
#include "support/apply_page_host.h"
#include "support/await_task.h"
#include "support/device_simulator_process.h"
#include "support/harness.h"
#include "support/link_probe.h"
#include "support/recording_windows_tools.h"
#include "support/service_set.h"
#include "support/test_files.h"
#include "support/toast_log.h"
#include "ui/apply/config_app_bar.h"
#include "ui/apply/config_record_row.h"
#include "ui/apply/configuarion_apply_page.h"
#include "ui/apply/reconfigure_confirm_dialog.h"
#include "ui/connection/bluetooth_connection_content.h"
#include "ui/connection/serial_picker_field.h"
#include "ui/kit/common_button.h"
#include "ui/kit/overflow_text.h"
#include "ui/runner/command_progress_dialog.h"
#include "ui/shell/app_title_bar.h"
#include "ui/shell/main_window.h"
#include "ui/shell/my_app.h"
#include "ui/shell/navigator.h"
#include "ui/shell/window_core_ui.h"
#include "ui/shell/window_utils.h"

namespace {
// The system's ports as a test lists them, changeable while the page runs.
class ListedPorts : public SerialPortEnumerator {
 public:
  // Both methods below read this list at the moment they are called and keep no copy, so a case
  // that changes it is seen at the page's next refresh. The page and the test hold the same object
  // through a shared pointer.
  QList<SerialPortListing> listed;
  QStringList portNames() override {
    QStringList names;
    // std::as_const keeps the range loop from detaching the shared QList, which would copy it only
    // to read the names.
    for (const SerialPortListing& port : std::as_const(listed)) names << port.name;
    return names;
  }
  QList<SerialPortListing> ports() override { return listed; }
};

// A new object each time, so a case may change its own one (the cloud flag, the origin path)
// without touching another case. Nothing is written to disk here: a case whose run reads commands
// writes the file at this path itself, as chooseOneCommandFile does. The path is relative to the
// working directory.
ConfigurationFilePtr file(const QString& modelCode) {
  auto made = std::make_shared<ConfigurationFile>();
  made->modelCode = modelCode;
  made->name = QStringLiteral("tracker settings");
  made->path = QStringLiteral("temp/configs/tracker settings.json");
  return made;
}

// A driver package already unpacked beside the tool: what the driver store is asked about, and its installer.
void unpackedDriver(const QString& modelCode) {
  // The folder is named by the model code, so it has to match the model of the chosen file. Both
  // files hold only a few bytes, as the cases that use them hand the driver service
  // RecordingWindowsTools. It has to run before openPage, because the driver check begins when the
  // page opens.
  const QString folder = QDir::current().filePath(QStringLiteral("drivers/") + modelCode);
  testsupport::writeFile(folder + QStringLiteral("/drv.inf"), "[Version]");
  testsupport::writeFile(folder + QStringLiteral("/setup.exe"), "MZ");
}

// Looks the label up anew at each call, so it keeps working when the card is rebuilt with another
// face. Without a label it gives an empty string, which lets a retrying comparison go on waiting
// where a null pointer would crash.
QString statusText(QWidget* page) {
  auto* label = page->findChild<QLabel*>(QStringLiteral("driverStatusText"));
  return label ? label->text() : QString();
}

// Every text a person reads in root and the widgets shown in it.
QStringList shownTexts(QWidget* root) {
  QStringList texts;
  // isVisibleTo asks whether a widget would show if root did, so the answer doesn't depend on
  // root's own window being up. Each widget gives at most one text, and the order of the casts
  // decides which: the kit's buttons and overflow texts give the full text from their options,
  // which for a cut name is longer than what is painted. QAbstractButton comes last and takes the
  // remaining buttons.
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(root)) continue;
    if (auto* label = qobject_cast<QLabel*>(w)) {
      texts << label->text();
    } else if (auto* button = qobject_cast<CommonButton*>(w)) {
      texts << button->options().text;
    } else if (auto* overflow = qobject_cast<OverflowText*>(w)) {
      texts << overflow->options().text;
    } else if (auto* field = qobject_cast<QAbstractButton*>(w)) {
      texts << field->text();
    }
  }
  // The title bar and the progress dialog are asked for their texts through their own accessors,
  // besides whatever labels the loop found in them. A text may therefore stand in the list twice,
  // which does no harm to callers that look for one text or test each in turn.
  if (auto* bar = root->findChild<AppTitleBar*>()) texts << bar->options().title;
  if (auto* dialog = root->findChild<CommandProgressDialog*>()) {
    texts << dialog->headerText();
    if (CommonButton* done = dialog->completeButton()) texts << done->options().text;
  }
  // A null QString equals an empty one in Qt, so this drops both kinds and callers see only texts
  // with characters in them.
  texts.removeAll(QString());
  return texts;
}

// Compares UTF-16 units with three Unicode blocks of East Asian text: radicals, kana and
// ideographs, then compatibility ideographs, then full-width forms. For example 确 is U+786E and
// falls in the first range, and the full-width colon U+FF1A in the third. English typography such
// as the ellipsis U+2026 lies below 0x2e80 and doesn't count.
bool hasCjk(const QString& text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x2e80 && u <= 0x9fff) || (u >= 0xf900 && u <= 0xfaff) || (u >= 0xff00 && u <= 0xffef);
  });
}

// Whether widget lies wholly inside its window's visible area.
bool insideWindow(QWidget* widget) {
  // A missing or hidden widget counts as outside, so a check on a button that was never built
  // fails instead of crashing.
  if (!widget || !widget->isVisible()) return false;
  // The widget's rectangle is moved into window coordinates first, as its own position is relative
  // to its parent. In a window 1120 wide, a button 40 wide at x = 1100 would end at 1139 and fail.
  const QRect area(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
  return widget->window()->rect().contains(area);
}

// No horizontal scroll bar shows anywhere in the window.
QStringList sidewaysScrollBars(QWidget* window) {
  // Returns the names of the scrolling areas and not just a yes or no, so that comparing with an
  // empty list prints the offender when a case fails.
  QStringList shown;
  for (QScrollBar* bar : window->findChildren<QScrollBar*>()) {
    // A QAbstractScrollArea keeps its scroll bar in a small container widget, so the area itself
    // is two parents up. An area without an object name still adds an empty entry, and the
    // comparison with an empty list fails as it should.
    if (bar->orientation() == Qt::Horizontal && bar->isVisible())
      shown << bar->parentWidget()->parentWidget()->objectName();
  }
  return shown;
}
}  // namespace

// Drives the real page in the shared host window, one face or flow per slot. A slot sets up the
// chosen file, the tools and the ports first and calls openPage last, since the page reads them
// and starts its driver check on opening. After that it acts by clicks or state calls and polls
// with QTRY macros, because the page answers through the event loop. The slots near the end add a
// device simulator in a process of its own and slow the time scale down for it.
class TestConfiguarionApplyPage : public QObject, public testsupport::ApplyPageHost {
  Q_OBJECT

  std::shared_ptr<ListedPorts> m_ports = std::make_shared<ListedPorts>();

  // Usable only after MainWindow::initialize and setContent with a MyApp, which waysOut does:
  // before that there is no window or no navigator in it. It is looked up on each call, so no
  // pointer outlives a replaced content.
  Navigator* nav() const { return MainWindow::instance()->findChild<Navigator*>(); }
  // A TX950 file of one command, which the device's "OK" accepts, chosen to apply.
  void chooseOneCommandFile(const char* name, const QString& command, const char* key) {
    // The model has to be TX950, the model of the simulator fixture that the callers start; a
    // device of another model is refused by the page, as answerAfterTheDeviceLeft shows.
    ConfigurationFilePtr chosen = file(QStringLiteral("TX950"));
    // Json::array keeps the outer list an array even though it has a single element, so "commands"
    // holds a list with one object. The execute flag decides the result: a reply with "OK" makes
    // the command a success, which is how bodyThroughASeries gets a passing and a failing run from
    // the command text alone.
    const Json commands = Json::array({{{"name", name},
                                        {"command", command.toStdString()},
                                        {"commandKey", key},
                                        {"isConfigCommand", true},
                                        {"isNeedResponse", true},
                                        {"executeFlags", Json::array({"OK"})}}});
    // Written before the provider is told of the file, so anyone who reads it on the change signal
    // finds the commands already there.
    testsupport::writeFile(chosen->path, json::dumpIndented(Json{{"commands", commands}}));
    m_devices->setConfigFile(chosen);
  }

 private slots:
  void initTestCase() {
    // Both languages are loaded for the whole class, as the layout and record cases switch between
    // them. If the host doesn't start, QVERIFY leaves this function and Qt Test runs none of the
    // cases.
    QVERIFY(startHost({QStringLiteral("zh"), QStringLiteral("en")}));
    // The installer's waits (seconds each) shortened.
    clock_source::setTimeScale(0.001);
  }
  void init() {
    beginCase();
    // QS600 is the default model; a case that needs another file sets it before openPage.
    m_devices->setConfigFile(file(QStringLiteral("QS600")));
    // The port list lives as long as the test object, so it is filled again for each case:
    // pickersAfterTheStart empties it, and later cases would otherwise open the page with no port.
    m_ports->listed = {{QStringLiteral("/dev/ttyKV1"), QStringLiteral("USB-SERIAL CH340")}};
  }
  void cleanup() { endCase(); }

  // Every face of the driver card; only an installed driver lets the technician start.
  void driverCardFaces_data() {
    QTest::addColumn<QString>("modelCode");  // "": no file
    QTest::addColumn<QString>("tools");      // "linux", "store" (a driver store), "throws"
    QTest::addColumn<bool>("unpacked");
    QTest::addColumn<QString>("face");
    QTest::addColumn<QString>("textKey");
    QTest::newRow("no file") << ""
                             << "linux" << false << "notExist"
                             << "gui_driverErrorTitle";
    // An unknown model shares the notExist face with the other rows that can't get a driver, and
    // is told apart only by its text: it alone says that the model has no supported driver.
    QTest::newRow("model not found") << "NOPE1"
                                     << "linux" << false << "notExist"
                                     << "gui_noSupportDriver";
    QTest::newRow("no driver URL") << "TK100"
                                   << "linux" << false << "notExist"
                                   << "gui_driverErrorTitle";
    // Differs from "not installed" only in the package: with the same driver store, a missing
    // package gives notExist and an unpacked one gives notInstalled. The two rows together show
    // that the installer is offered only when there is something to install.
    QTest::newRow("no package to be had") << "QS600"
                                          << "store" << false << "notExist"
                                          << "gui_driverErrorTitle";
    // The package is unpacked here so that the check gets as far as asking the driver store, which
    // then throws. The exception has to end in the error face, not leave the page checking for
    // ever or offer an install.
    QTest::newRow("check throws") << "QS600"
                                  << "throws" << true << "notExist"
                                  << "gui_driverErrorTitle";
    QTest::newRow("not installed") << "QS600"
                                   << "store" << true << "notInstalled"
                                   << "gui_driverNotInstalled";
    // With LinuxWindowsTools the driver counts as installed although no package is unpacked, which
    // is why the other slots use these tools when they only need an enabled start button.
    QTest::newRow("installed") << "QS600"
                               << "linux" << false << "installed"
                               << "gui_driverInstalled";
  }
  void driverCardFaces() {
    QFETCH(QString, modelCode);
    QFETCH(QString, tools);
    QFETCH(bool, unpacked);
    QFETCH(QString, face);
    QFETCH(QString, textKey);
    m_devices->setConfigFile(modelCode.isEmpty() ? nullptr : file(modelCode));
    if (unpacked) unpackedDriver(modelCode);
    LinuxWindowsTools onLinux;
    RecordingWindowsTools store;
    // The store's answer doesn't name drv.inf, the file that unpackedDriver lays down, so the
    // driver counts as not installed. installFailsTwiceThenWorks turns the same answer around by
    // naming it.
    store.driverStoreRun = {0, "nothing installed", {}};
    if (tools == QLatin1String("throws")) store.driverStoreThrows = QStringLiteral("pnputil crashed");
    // The two arms have different types, so one is cast to the common base to give the conditional
    // operator a single type. The result is a reference to one of the two locals, which both exist
    // in each row, and nothing is copied.
    WindowsTools& chosen = tools == QLatin1String("linux") ? static_cast<WindowsTools&>(onLinux) : store;
    DriverService drivers(chosen, ApiConfig::instance());
    ConfiguarionApplyPage* page = openPage(drivers, m_ports);
    auto* start = page->findChild<CommonButton*>(QStringLiteral("startConfigButton"));
    QVERIFY(start);
    // Checked without waiting, straight after openPage returns and before the event loop can
    // finish the check. Without a file there is nothing to check, so the row "no file" has no such
    // phase to look at.
    if (!modelCode.isEmpty()) {
      // Until the check has ended: the detection face, and no start.
      QCOMPARE(page->findChild<QWidget*>(QStringLiteral("driverCard"))->property("face").toString(),
               QStringLiteral("ConfigDriverFileStatus.checking"));
      QVERIFY(!start->isEnabled());
    }
    const QString expected = QStringLiteral("ConfigDriverFileStatus.") + face;
    QTRY_COMPARE_WITH_TIMEOUT(page->findChild<QWidget*>(QStringLiteral("driverCard"))->property("face").toString(),
                              expected, 20000);
    QCOMPARE(statusText(page), m_language->translate(textKey));
    // The pointer turned into bool tells whether the button exists at all: the other faces don't
    // build it, rather than showing it disabled.
    QCOMPARE(bool(page->findChild<CommonButton*>(QStringLiteral("installDriverButton"))),
             face == QLatin1String("notInstalled"));
    // Fetched again because the page may have rebuilt the card when the check ended, and the
    // pointer taken before the wait could then point to a deleted button.
    start = page->findChild<CommonButton*>(QStringLiteral("startConfigButton"));
    QCOMPARE(start->isEnabled(), face == QLatin1String("installed"));
    // The row's name becomes part of a file name, so spaces are replaced: "no driver URL" is saved
    // as "no_driver_URL".
    QString name = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
    testsupport::saveScreenshot(m_host.get(), QStringLiteral("configuarion_apply_page_driver_") + name);
  }

  // Each face of the serial body in the work window, in both languages: nothing behind a sideways scroll, the
  // buttons inside the window, the hint under the pickers naming the button beside it, and no Chinese in English.
  void layoutInTheWorkWindow_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("started");
    QTest::newRow("before the start, en") << "en" << false;
    QTest::newRow("before the start, zh") << "zh" << false;
    QTest::newRow("started, en") << "en" << true;
    QTest::newRow("started, zh") << "zh" << true;
  }
  void layoutInTheWorkWindow() {
    QFETCH(QString, language);
    QFETCH(bool, started);
    // Set before the page is built, so the whole page is laid out with the texts of this language
    // from the beginning.
    m_language->setCurrentLanguageCode(language);
    LinuxWindowsTools tools;
    DriverService drivers(tools, ApiConfig::instance());
    ConfiguarionApplyPage* page = openPage(drivers, m_ports);
    // The geometry checks below mean something only at this size, so a change to the host window's
    // size fails here first and not as a puzzling layout fault.
    QCOMPARE(m_host->size(), QSize(1120, 700));
    QTRY_VERIFY_WITH_TIMEOUT(page->findChild<CommonButton*>(QStringLiteral("startConfigButton"))->isEnabled(), 20000);
    // Holds the object name of the button the current face is about. The start replaces
    // startConfigButton by connectButton, and the check against the window's edges further down
    // then uses whichever was set last.
    QString button = QStringLiteral("startConfigButton");
    if (started) {
      click(page->findChild<CommonButton*>(button));
      QTRY_VERIFY(page->findChild<QWidget*>(QStringLiteral("connectionCard")));
      button = QStringLiteral("connectButton");
      QTRY_VERIFY(page->findChild<CommonButton*>(button));
      // The hint names the button the technician is to press.
      const QString connect = page->findChild<CommonButton*>(button)->options().text;
      QVERIFY2(page->findChild<QLabel*>(QStringLiteral("pickerHint"))->text().contains(connect), qPrintable(connect));
    }
    // The checks that follow look once and don't retry, so the layout gets a moment to settle. A
    // scroll bar that shows briefly during the first layout pass would otherwise fail the case.
    QTest::qWait(50);
    QCOMPARE(sidewaysScrollBars(m_host), QStringList());
    QVERIFY(insideWindow(page->appBar()->findChild<CommonButton*>(QStringLiteral("endConfigButton"))));
    QVERIFY(insideWindow(page->findChild<CommonButton*>(button)));
    if (language == QLatin1String("en")) {
      // The language menu's entries are left out of the check, because a language may be listed
      // under its name in its own script even while the page is in English.
      QStringList languageNames;
      for (const api::LanguageMenuEntry& entry : m_language->getSupportedLanguagesForUI()) languageNames << entry.name;
      for (const QString& text : shownTexts(m_host)) {
        if (!languageNames.contains(text)) QVERIFY2(!hasCjk(text), qPrintable(text));
      }
    }
    testsupport::saveScreenshot(m_host, QStringLiteral("configuarion_apply_page_") +
                                            (started ? QStringLiteral("started_") : QStringLiteral("before_start_")) +
                                            language);
  }

  // A failed install keeps its message through another failed one; a successful one runs the check again.
  void installFailsTwiceThenWorks() {
    // With the package in place and a store that doesn't know it, the page arrives at the
    // notInstalled face, the only one with an install button.
    unpackedDriver(QStringLiteral("QS600"));
    RecordingWindowsTools tools;
    tools.driverStoreRun = {0, "nothing installed", {}};
    // While this text is set the recording tools refuse to start the installer, which is the
    // failure that the first two presses meet.
    tools.startRefusal = QStringLiteral("refused");
    DriverService drivers(tools, ApiConfig::instance());
    ConfiguarionApplyPage* page = openPage(drivers, m_ports);
    QTRY_VERIFY_WITH_TIMEOUT(page->findChild<CommonButton*>(QStringLiteral("installDriverButton")), 20000);
    for (int i = 0; i < 2; ++i) {
      // The card shows the failure already: wait for the install to begin (checking) and end again.
      QSignalSpy changes(page->state(), &ConfiguarionApplyPageState::changed);
      click(page->findChild<CommonButton*>(QStringLiteral("installDriverButton")));
      QTRY_VERIFY_WITH_TIMEOUT(changes.size() >= 2, 20000);
      QTRY_VERIFY_WITH_TIMEOUT(statusText(page) == m_language->translate("gui_driverInstallFailed"), 20000);
      QVERIFY(page->findChild<CommonButton*>(QStringLiteral("installDriverButton")));
    }
    testsupport::saveScreenshot(m_host.get(), QStringLiteral("configuarion_apply_page_install_failed"));
    // The refusal and the store's answer are both changed before the press: the installer has to
    // start, and the check that runs after it has to find drv.inf in the store. With only the
    // first changed the page would come back to notInstalled.
    tools.startRefusal.clear();
    tools.driverStoreRun = {0, "Original Name: drv.inf", {}};
    click(page->findChild<CommonButton*>(QStringLiteral("installDriverButton")));
    QTRY_COMPARE_WITH_TIMEOUT(page->state()->driverStatus(), ConfigDriverFileStatus::installed, 30000);
    QTRY_COMPARE(statusText(page), m_language->translate("gui_driverInstalled"));
    QVERIFY(!page->state()->driverErrorMessage());
    // Three presses but one entry: the two refused starts are not recorded, so this also proves
    // that the successful press started the installer exactly once.
    QCOMPARE(tools.started.size(), 1);
  }

  // After the start: the model's baud rate (or 921600) in the field and in the ladder, no port chosen even with one
  // port, and a chosen port that vanishes stays, shown without its description.
  void pickersAfterTheStart_data() {
    QTest::addColumn<QString>("modelCode");
    QTest::addColumn<QString>("baud");
    QTest::addColumn<QStringList>("menu");
    // The menu holds five common rates plus the model's own when it isn't among them. 115200 is
    // already the last of the five and is not listed twice, while 921600, used when the model
    // gives no rate, is added as a sixth.
    QTest::newRow("model's rate") << "QS600"
                                  << "115200" << QStringList{"9600", "19200", "38400", "57600", "115200"};
    QTest::newRow("no rate") << "TX950"
                             << "921600" << QStringList{"9600", "19200", "38400", "57600", "115200", "921600"};
  }
  void pickersAfterTheStart() {
    QFETCH(QString, modelCode);
    QFETCH(QString, baud);
    QFETCH(QStringList, menu);
    m_devices->setConfigFile(file(modelCode));
    LinuxWindowsTools tools;
    DriverService drivers(tools, ApiConfig::instance());
    ConfiguarionApplyPage* page = openPage(drivers, m_ports);
    QTRY_VERIFY_WITH_TIMEOUT(page->findChild<CommonButton*>(QStringLiteral("startConfigButton"))->isEnabled(), 20000);
    testsupport::saveScreenshot(m_host.get(), QStringLiteral("configuarion_apply_page_before_start"));
    click(page->findChild<CommonButton*>(QStringLiteral("startConfigButton")));
    QTRY_VERIFY(page->findChild<QWidget*>(QStringLiteral("connectionCard")));
    QTRY_COMPARE(page->state()->availablePorts(), QStringList{"/dev/ttyKV1"});
    QTRY_COMPARE(page->findChild<SerialPickerField*>(QStringLiteral("baudRateField"))->text(), baud);
    // Before any attempt the card says what to do; nothing has failed yet.
    QCOMPARE(page->findChild<QLabel*>(QStringLiteral("connectionStatusText"))->text(),
             m_language->translate("gui_waitingForDeviceConnection"));
    auto* baudField = page->findChild<SerialPickerField*>(QStringLiteral("baudRateField"));
    QCOMPARE(baudField->text(), baud);
    auto* portField = page->findChild<SerialPickerField*>(QStringLiteral("portField"));
    // The one listed port is not taken on its own: the field still shows its label as a
    // placeholder, so the technician has to choose.
    QCOMPARE(portField->text(), m_language->translate("gui_serialport"));
    QVERIFY(portField->isPlaceholder());
    QVERIFY(page->findChild<CommonButton*>(QStringLiteral("connectButton")));
    QVERIFY(!page->findChild<CommonButton*>(QStringLiteral("startConfigButton")));

    click(baudField);
    QMenu* baudMenu = nullptr;
    // The assignment sits inside the macro, in its own parentheses, so the lookup is repeated
    // until the menu exists and the pointer found is kept for the lines below.
    QTRY_VERIFY((baudMenu = m_host->findChild<QMenu*>(QStringLiteral("baudRateFieldMenu"))));
    QStringList shown;
    for (QAction* action : baudMenu->actions()) shown << action->text();
    QCOMPARE(shown, menu);
    // Triggering an action from code runs it without closing the menu as a mouse press would, so
    // the menu is closed by hand. Left open, it would take the next click, which is meant for the
    // port field.
    baudMenu->actions().first()->trigger();
    baudMenu->close();
    QTRY_COMPARE(page->findChild<SerialPickerField*>(QStringLiteral("baudRateField"))->text(), QString("9600"));

    click(page->findChild<SerialPickerField*>(QStringLiteral("portField")));
    QMenu* portMenu = nullptr;
    QTRY_VERIFY((portMenu = m_host->findChild<QMenu*>(QStringLiteral("portFieldMenu"))));
    QCOMPARE(portMenu->actions().first()->text(), QString("/dev/ttyKV1 - USB-SERIAL CH340"));
    portMenu->actions().first()->trigger();
    portMenu->close();
    QTRY_COMPARE(page->findChild<SerialPickerField*>(QStringLiteral("portField"))->text(),
                 QString("/dev/ttyKV1 - USB-SERIAL CH340"));
    testsupport::saveScreenshot(m_host.get(), QStringLiteral("configuarion_apply_page_started"));

    // The port goes: it stays chosen and loses its description; an empty list offers no menu.
    m_ports->listed.clear();
    // Runs the page's refresh and waits for its end, so the case doesn't depend on when the page
    // next looks at the ports by itself.
    testsupport::await(page->state()->_refreshPortList());
    // The choice is kept by name apart from the list. The description comes from the current
    // listing, so only that part disappears from the field.
    QCOMPARE(page->state()->selectedPort(), QString("/dev/ttyKV1"));
    QTRY_COMPARE(page->findChild<SerialPickerField*>(QStringLiteral("portField"))->text(), QString("/dev/ttyKV1"));

    // "gui_connection" tries the chosen port, which is no longer listed.
    QSignalSpy requested(page, &ConfiguarionApplyPage::connectRequested);
    click(page->findChild<CommonButton*>(QStringLiteral("connectButton")));
    QTRY_COMPARE(requested.count(), 1);
    // Waited for only after the request was counted, so the attempt has really been asked for. It
    // has to end by itself without a link, leaving the page ready for another press.
    QTRY_VERIFY(!page->state()->isConnecting());
    QVERIFY(!page->state()->isConnected());
  }

  // The bar: a cloud file by its name, a working copy by the file name it came from; a name too long for the row is
  // cut, and the end button stays in the window. The model chip is as high as its text, in the middle of the row.
  void barNamesTheFile_data() {
    // The columns set the two fields that decide the name. A cloud file shows its name as it is; a
    // local one shows the last part of its origin path, or of its own path if the origin is empty:
    // "temp/configs/tracker settings.json" gives "tracker settings.json".
    QTest::addColumn<bool>("cloud");
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("cut");
    QTest::newRow("cloud file") << true << ""
                                << "tracker settings" << false;
    QTest::newRow("working copy") << false << "/home/tech/configs/fleet A.json"
                                  << "fleet A.json" << false;
    QTest::newRow("new file") << false << ""
                              << "tracker settings.json" << false;
    const QString longName = QStringLiteral("fleet ") + QString(120, QLatin1Char('A')) +
                             QStringLiteral(" winter settings for the northern depots and the spare trackers.json");
    QTest::newRow("long name") << false << "/home/tech/configs/" + longName << longName << true;
  }
  void barNamesTheFile() {
    QFETCH(bool, cloud);
    QFETCH(QString, origin);
    QFETCH(QString, shown);
    QFETCH(bool, cut);
    ConfigurationFilePtr chosen = file(QStringLiteral("QS600"));
    chosen->isCloud = cloud;
    chosen->originFilePath = origin;
    m_devices->setConfigFile(chosen);
    LinuxWindowsTools tools;
    DriverService drivers(tools, ApiConfig::instance());
    ConfiguarionApplyPage* page = openPage(drivers, m_ports);
    OverflowText* name = page->appBar()->fileNameLabel();
    QCOMPARE(name->options().text, shown);
    // Whether the name is cut depends on the width the row gives it, which is known only after the
    // layout has run, hence the retry. The text in the options stays whole in both cases; only the
    // painted line is shortened.
    QTRY_COMPARE(name->isElided(), cut);
    QCOMPARE(name->displayedLines().size(), 1);
    QVERIFY(name->height() > 0);
    QVERIFY(insideWindow(page->appBar()->findChild<CommonButton*>(QStringLiteral("endConfigButton"))));
    QLabel* chip = page->appBar()->modelChip();
    QCOMPARE(chip->text(), QString("QS600"));
    // A layout that stretched the chip to the row would make it higher than its size hint. The
    // check against half the row's height catches the same fault should the hint itself be too
    // large.
    QCOMPARE(chip->height(), chip->sizeHint().height());
    auto* row = page->appBar()->findChild<QWidget*>(QStringLiteral("configFileRow"));
    QVERIFY2(chip->height() < row->height() / 2, qPrintable(QString::number(chip->height())));
    // One pixel is allowed for integer rounding. A chip 24 high in a row of 60 starts at 18 and
    // ends at 41, so QRect gives its centre as 29, while half the row is 30.
    QVERIFY(qAbs(chip->geometry().center().y() - row->height() / 2) <= 1);
    // One file: the label is singular, never the list's title.
    QVERIFY(shownTexts(page->appBar()).contains(m_language->translate("gui_configFileInUse") + QStringLiteral(": ")));
    QCOMPARE(page->appBar()->titleBar()->options().title,
             m_language->translate("gui_fileApply") + "-" + m_language->translate("gui_serialPort"));
    if (cut) testsupport::saveScreenshot(m_host, QStringLiteral("configuarion_apply_page_long_file_name"));
  }

  // Bluetooth mode drops the link on opening, shows the Bluetooth tab in configuration mode, takes no reports and
  // leaves the link alone when it goes.
  void bluetoothMode() {
    testsupport::DeviceSimulatorProcess sim;
    QVERIFY(sim.start());
    // This provider is a local of the case and is lent to the link singleton, so it has to be
    // taken away again before the function returns. The page gets its own port list and knows
    // nothing of the simulator.
    SerialPortProvider provider(SerialPortNotificationSimulator::instance(),
                                std::make_shared<OnePortEnumerator>(sim.link()));
    testsupport::await(provider.refreshAvailablePorts());
    CommunicationManager& link = CommunicationManager::instance();
    link.setSerialPortProvider(&provider);
    // Two steps make a link: connectPort opens the port, with 0 for success, and
    // setupSerialPortConnection then builds the link on the open port at the given baud rate. The
    // second needs the first.
    QCOMPARE(testsupport::await(provider.connectPort(sim.link())), 0);
    QVERIFY(testsupport::await(link.setupSerialPortConnection(sim.link(), 115200)));
    QCOMPARE(link.state(), LinkState::connected);

    // Set before openPage, because the page settles on serial or Bluetooth when it is built.
    m_devices->setIsBluetoothApply(true);
    // Captures the diagnostic lines from here on, so it has to exist before the page opens and
    // writes the one looked for below.
    testsupport::DiagCapture diag;
    LinuxWindowsTools tools;
    DriverService drivers(tools, ApiConfig::instance());
    ConfiguarionApplyPage* page = openPage(drivers, m_ports);
    QVERIFY(diag.contains("Entering configuration page, disconnecting all connections"));
    // The disconnect is started on opening and finishes through the event loop, so the state is
    // polled and not read once.
    QTRY_VERIFY(link.state() != LinkState::connected);
    auto* content = qobject_cast<BluetoothConnectionContent*>(page->body());
    QVERIFY(content);
    QVERIFY(content->configMode());
    QVERIFY(page->state()->isBluetoothMode());
    // In serial mode this flag is set while the page shows, as waysOut checks. Here it has to be
    // off, and the page holds no communication manager, so device reports keep going to the link's
    // usual receiver.
    QTRY_VERIFY(!link.reconnection().isDeviceReturn());
    QVERIFY(!page->state()->communicationManager());
    QVERIFY(!page->findChild<QWidget*>(QStringLiteral("driverCard")));
    QCOMPARE(page->appBar()->titleBar()->options().title,
             m_language->translate("gui_fileApply") + "-" + m_language->translate("gui_bluetooth"));
    testsupport::saveScreenshot(m_host.get(), QStringLiteral("configuarion_apply_page_bluetooth"));

    // A link made while the page shows outlives it.
    QCOMPARE(testsupport::await(provider.connectPort(sim.link())), 0);
    QVERIFY(testsupport::await(link.setupSerialPortConnection(sim.link(), 115200)));
    closePage();
    // A command written after the page went reaches the device over the same link: the tear-down left it alone.
    testsupport::LinkProbe probe(link, QStringLiteral("PROBE"));
    // The link's state alone could still read connected for a moment while a disconnect is under
    // way. A command that arrives at the simulator after the page has closed proves that the port
    // is still open and carries data.
    QTRY_VERIFY_WITH_TIMEOUT(probe.isDone() && testsupport::arrivalOf(sim, "PROBE"), 10000);
    QVERIFY(probe.wrote());
    QCOMPARE(link.state(), LinkState::connected);
    // The order matters: first the link is closed while its provider still exists, then the
    // singleton forgets the provider. The provider is destroyed at the end of this function, and
    // the singleton would otherwise keep a dangling pointer for the next case.
    testsupport::await(link.disconnect());
    link.setSerialPortProvider(nullptr);
  }

  // The three ways out through the window's navigator, and what the tear-down closes.
  void waysOut_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("return") << "return";
    QTest::newRow("end configuration") << "end";
    QTest::newRow("logout") << "logout";
  }
  void waysOut() {
    QFETCH(QString, way);
    testsupport::DeviceSimulatorProcess sim;
    QVERIFY(sim.start());
    // The routed page lists the system's ports and these.
    qputenv("KORVANE_EXTRA_SERIAL_PORTS", sim.link().toUtf8());
    // The window has to be initialized before instance() is used. From here the case runs the real
    // application shell in place of the bare host, since the ways out act on its navigator and on
    // the window's size.
    MainWindow::initialize(WindowCoreUi::instance());
    WindowUtils::initLoginWindow(MainWindow::instance(), true);
    MainWindow::instance()->setContent(new MyApp(testsupport::servicesWith(&m_root)));
    nav()->pushNamed(QStringLiteral("/configuration-apply"));
    auto* page = qobject_cast<ConfiguarionApplyPage*>(nav()->currentPage());
    QVERIFY(page);
    CommunicationManager& link = CommunicationManager::instance();
    // The serial page takes the device's reports while it is open. The same flag is polled after
    // the exit to see that the tear-down gave them back.
    QVERIFY(link.reconnection().isDeviceReturn());
    // The page's own provider carries the device the technician connected.
    QPointer<SerialPortProvider> provider = link.serialPortProvider();
    // The provider is created by the page, unlike in bluetoothMode, so it is held through a
    // QPointer, which turns null if the page's end deletes it.
    QVERIFY(provider);
    testsupport::await(provider->refreshAvailablePorts());
    QCOMPARE(testsupport::await(provider->connectPort(sim.link())), 0);
    QVERIFY(testsupport::await(link.setupSerialPortConnection(sim.link(), 115200)));
    CommonFlagProvider* flags = m_root.get<CommonFlagProvider>();
    // Set on purpose so that the logout branch can show it being cleared; a flag that was false
    // from the start would prove nothing.
    flags->setHasConfigChanged(true);
    // Created after the setup, so the counts below hold only the notifications sent by the way out
    // itself.
    QSignalSpy notified(m_devices, &CurrentDeviceProvider::changed);

    if (way == QLatin1String("return")) {
      page->goBack();
      QCOMPARE(nav()->currentRouteName(), QString("/"));
      // Going back switches configuration file mode off at once and on again a little later, from
      // the event loop. Both moments are checked, and the count of 0 shows that the switch happens
      // without a notification to listeners.
      QVERIFY(!m_devices->isConfigFileMode());
      QTRY_VERIFY(m_devices->isConfigFileMode());
      QCOMPARE(notified.count(), 0);
    } else if (way == QLatin1String("end")) {
      page->endConfiguration();
      QCOMPARE(nav()->currentRouteName(), QString("/"));
      QVERIFY(m_devices->isConfigFileMode());
      // Ending the configuration differs from going back: the mode is still on right after the
      // call, and listeners are told exactly once.
      QCOMPARE(notified.count(), 1);
    } else {
      // Switched on first, so that finding it off afterwards is the work of logout and not a
      // leftover.
      m_devices->setIsConfigFileMode(true);
      page->logout();
      // The whole route list is compared, not just the current name: after a logout no earlier
      // page may remain underneath to go back to.
      QCOMPARE(nav()->routeNames(), QStringList{"/login"});
      QVERIFY(!m_devices->isConfigFileMode());
      QVERIFY(!flags->hasConfigChanged());
      QCOMPARE(MainWindow::instance()->size(), QSize(440, 546));
    }
    // Tear-down: the reports go back to the link, the link and the page's port are closed.
    QTRY_VERIFY(!provider->isPortOpen());
    QTRY_VERIFY(!link.reconnection().isDeviceReturn());
    QTRY_VERIFY(link.state() != LinkState::connected);
    // Replaces the application's content by an empty widget, and the next line takes the variable
    // away, so later cases neither meet this navigator nor list the simulator's port.
    MainWindow::instance()->setContent(new QWidget);
    qunsetenv("KORVANE_EXTRA_SERIAL_PORTS");
  }

  // The reconfigure question names the device's IMEI; it is answered by confirm, cancel, or a press beside the box.
  void reconfigureQuestion_data() {
    QTest::addColumn<QString>("press");
    QTest::addColumn<int>("answer");  // -1: none
    QTest::newRow("confirm") << "reconfigureConfirm" << 1;
    QTest::newRow("cancel") << "reconfigureCancel" << 0;
    QTest::newRow("beside") << "" << -1;
  }
  void reconfigureQuestion() {
    QFETCH(QString, press);
    QFETCH(int, answer);
    LinuxWindowsTools tools;
    DriverService drivers(tools, ApiConfig::instance());
    ConfiguarionApplyPage* page = openPage(drivers, m_ports);
    // Two layers for two questions. The outer optional is filled when the coroutine has ended; the
    // inner one holds the answer, and is empty when the dialog was dismissed without one.
    std::optional<std::optional<bool>> result;
    // What the coroutine needs is passed as parameters and not captured: parameters are copied
    // into the coroutine's frame, while captures live in the lambda object and can be gone when
    // the coroutine resumes.
    auto asked = [](AppRoot* root, QWidget* context, std::optional<std::optional<bool>>* out) -> QCoro::Task<void> {
      *out = co_await ReconfigureConfirmDialog::ask(root, context, QStringLiteral("861234567890123"));
    };
    // The task runs at once up to the point where the dialog waits for an answer. It is kept in a
    // variable so that the case can press a button first and wait for the end afterwards.
    QCoro::Task<void> task = asked(&m_root, page, &result);
    ReconfigureConfirmDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = m_host->findChild<ReconfigureConfirmDialog*>()));
    QTRY_VERIFY(dialog->isVisible());
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("reconfigureTitle"))->text(),
             m_language->translate("gui_reconfigureTitle"));
    QVERIFY(dialog->findChild<QLabel*>(QStringLiteral("reconfigureTip"))->text().contains("861234567890123"));
    if (answer == 1) testsupport::saveScreenshot(m_host.get(), QStringLiteral("reconfigure_confirm_dialog"));
    if (press.isEmpty()) {
      // The dialog covers more than its box, so a point near its corner is inside the dialog and
      // beside the box.
      click(dialog, QPoint(5, 5));
    } else {
      click(dialog->findChild<CommonButton*>(press));
    }
    testsupport::await(std::move(task));
    QVERIFY(result.has_value());
    // For the press beside the box the outer optional is filled and the inner one is empty, so "no
    // answer" can't be mistaken for "cancel", which is an inner false. The double dereference on
    // the next line is reached only when there is an answer.
    QCOMPARE(result->has_value(), answer >= 0);
    if (answer >= 0) QCOMPARE(**result, answer == 1);
  }

  // An IMEI's records open in the finished progress dialog; an IMEI without any opens the alert. Both speak the
  // language chosen: the Chinese texts stay as they were, the English ones hold no Chinese.
  void executionRecords_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("alertTitle");
    QTest::addColumn<QString>("alertText");
    QTest::addColumn<QString>("button");
    // The header counts finished commands, not successful ones: of the two records below one
    // succeeded and one timed out, and it still reads 2/2.
    QTest::newRow("en") << "en"
                        << "Configuration file execution records (2/2)"
                        << "Configuration records of device 861234567890124"
                        << "No execution records available."
                        << "OK";
    QTest::newRow("zh") << "zh"
                        << "配置文件执行记录 (2/2)"
                        << "设备 861234567890124 配置记录"
                        << "没有可用的执行记录。"
                        << "确定";
  }
  void executionRecords() {
    QFETCH(QString, language);
    QFETCH(QString, header);
    QFETCH(QString, alertTitle);
    QFETCH(QString, alertText);
    QFETCH(QString, button);
    m_language->setCurrentLanguageCode(language);
    const Screen screen(&m_root);
    LinuxWindowsTools tools;
    DriverService drivers(tools, ApiConfig::instance());
    ConfiguarionApplyPage* page = openPage(drivers, m_ports);
    CommandItem first;
    first.name = QStringLiteral("APN");
    first.status = CommandStatus::success;
    first.responseText = QStringLiteral("APN:OK");
    CommandItem second;
    second.name = QStringLiteral("Server");
    second.status = CommandStatus::timeout;
    // The records are handed in here, so no device run is needed to fill the dialog. The call on
    // the page's state further down looks in the page's own records instead; nothing has run in
    // this case, so that IMEI has none and the alert opens.
    ConfiguarionApplyPageState::showExecutionRecords(*testsupport::services().progressDialogs,
                                                     testsupport::services().ui->connectionUi(), m_language, page,
                                                     QStringLiteral("861234567890123"), {first, second});
    CommandProgressDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = m_host->findChild<CommandProgressDialog*>()));
    // The dialog has to open as already finished and without its countdown. A running countdown
    // would close the records while the technician is still reading them.
    QVERIFY(dialog->state()->isCompleted());
    QVERIFY(!dialog->state()->isCountingDown());
    QCOMPARE(dialog->headerText(), header);
    QVERIFY(insideWindow(dialog->completeButton()));
    QVERIFY(m_host->rect().contains(dialog->boxRect()));
    QTest::qWait(100);
    testsupport::saveScreenshot(m_host.get(), QStringLiteral("command_progress_dialog_records_") + language);
    // Closed and gone before the alert is asked for, so the lookups that follow can't find
    // anything of the first dialog.
    dialog->state()->manualClose();
    QTRY_VERIFY(!m_host->findChild<CommandProgressDialog*>());

    page->state()->_showExecutionRecords(QStringLiteral("861234567890124"));
    QDialog* alert = nullptr;
    QTRY_VERIFY((alert = m_host->findChild<QDialog*>(QStringLiteral("alertDialog"))));
    QStringList texts;
    for (QLabel* label : alert->findChildren<QLabel*>()) texts << label->text();
    // Prints all the label texts of the alert on a failure, which shows at once whether the wrong
    // language or the wrong IMEI came up.
    QVERIFY2(texts.contains(alertTitle), qPrintable(texts.join('|')));
    QVERIFY(texts.contains(alertText));
    auto* ok = alert->findChild<CommonButton*>(QStringLiteral("connectionDialogButton"));
    QCOMPARE(ok->options().text, button);
    if (language == QLatin1String("en")) {
      for (const QString& text : shownTexts(alert)) QVERIFY2(!hasCjk(text), qPrintable(text));
    }
    testsupport::saveScreenshot(m_host.get(), QStringLiteral("configuarion_apply_page_no_records_") + language);
    click(ok);
    QTRY_VERIFY(!m_host->findChild<QDialog*>(QStringLiteral("alertDialog")));
  }

  // A row of the record table: its chip by result, and the records button only while the pointer is over it,
  // handing the row's IMEI on.
  void configRecordRows_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("chip");
    QTest::newRow("complete") << "success"
                              << "gui_complete";
    QTest::newRow("failed") << "failed"
                            << "gui_failed";
    QTest::newRow("still configuring") << "pending"
                                       << "gui_configuring";
  }
  void configRecordRows() {
    QFETCH(QString, status);
    QFETCH(QString, chip);
    QStringList asked;
    // The row belongs to the host window, which outlives this case, so it is deleted by hand at
    // the end. Its callback also writes to the local list above, which is another reason not to
    // leave it behind.
    auto* row = new ConfigRecordRow(
        testsupport::services().root, 1, QStringLiteral("861234567890002"), status,
        [&asked](const QString& imei) { asked << imei; }, m_host.get());
    // No layout manages this row, so it gets its width here and keeps the height it set for
    // itself.
    row->resize(900, row->height());
    row->show();
    QCOMPARE(row->chip()->text(), rootText(testsupport::services().root, chip));
    QVERIFY(!row->recordButton()->isVisible());
    // The events are made by hand, so the result doesn't depend on where the real pointer is.
    // sendEvent delivers at once, and the button's visibility can be checked on the next line
    // without waiting.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(row, &enter);
    QVERIFY(row->isHovered());
    QVERIFY(row->recordButton()->isVisible());
    testsupport::saveScreenshot(
        row, QStringLiteral("config_record_row_") + QString(QTest::currentDataTag()).replace(' ', '_'));
    click(row->recordButton());
    QTRY_COMPARE(asked, QStringList{"861234567890002"});
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row, &leave);
    QVERIFY(!row->recordButton()->isVisible());
    delete row;
  }

  // The body after the start, device after device on the simulator: a first connection whose port another program
  // holds counts as a loss (the start cleared, the start button back) and the page takes the device by itself once
  // the port is free; how the device ended (instruction, illustration), the record table and its head
  // counts; the next device after an unplug, with the records kept and the start cleared again.
  void bodyThroughASeries_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("instruction");
    QTest::addColumn<QString>("illustration");
    QTest::newRow("the command passes") << "TIMER,30"
                                        << "success"
                                        << "gui_pullOutCurrentInsertNext"
                                        << "img_serialcon2";
    // The simulator doesn't accept this command with "OK", so the run ends as failed with no
    // change to the device. The page still goes on to the next device, only with another
    // instruction and picture.
    QTest::newRow("the command fails") << "BOGUS,1"
                                       << "failed"
                                       << "gui_configFailedPullOutNext"
                                       << "img_serialcon_failed";
  }
  void bodyThroughASeries() {
    QFETCH(QString, command);
    QFETCH(QString, result);
    QFETCH(QString, instruction);
    QFETCH(QString, illustration);
    // The simulator is a separate process that needs real time to answer. At the class's 0.001 a
    // wait of five seconds would be over in five milliseconds, so this case runs at a fifth of
    // real time.
    clock_source::setTimeScale(0.2);
    const Screen screen(&m_root);
    // Restores the scale also when a failing check leaves the function early.
    const auto restore = qScopeGuard([] { clock_source::setTimeScale(0.001); });
    testsupport::DeviceSimulatorProcess sim(QStringLiteral("tests/fixtures/device/apply_tx950.json"));
    QVERIFY(sim.start());
    QProcess holder;
    holder.start(testsupport::binary(QStringLiteral("device-simulator")), {QStringLiteral("--hold"), sim.link()});
    QVERIFY(holder.waitForStarted());
    // Waits until the other process says it holds the port. If the page connected before that, it
    // would get the port and the loss this case is about would not occur.
    QVERIFY(QTest::qWaitFor([&] { return holder.readAllStandardOutput().startsWith("held"); }, 5000));
    chooseOneCommandFile("Command", command, "command");
    LinuxWindowsTools tools;
    DriverService drivers(tools, ApiConfig::instance());
    ConfiguarionApplyPage* page = openPage(drivers, std::make_shared<ExistingPathsEnumerator>(QStringList{sim.link()}));
    ConfiguarionApplyPageState* state = page->state();
    // Tells whether a widget of that name exists in the page, not whether it is visible: the faces
    // are built and removed as the state changes, so a null pointer means the face isn't there.
    auto shown = [page](const char* name) { return page->findChild<QWidget*>(QString::fromLatin1(name)); };
    auto instructionText = [page] { return page->findChild<QLabel*>(QStringLiteral("applyInstruction"))->text(); };

    QTRY_VERIFY_WITH_TIMEOUT(page->findChild<CommonButton*>(QStringLiteral("startConfigButton"))->isEnabled(), 20000);
    click(page->findChild<CommonButton*>(QStringLiteral("startConfigButton")));
    QTRY_VERIFY(shown("connectionCard"));
    QCOMPARE(instructionText(), m_language->translate("gui_insertSerialPortToStartConfig"));
    QVERIFY(shown("img_serialcon"));
    state->setSelectedPort(sim.link());
    QTRY_VERIFY(shown("connectButton"));
    click(page->findChild<CommonButton*>(QStringLiteral("connectButton")));
    QTRY_VERIFY_WITH_TIMEOUT(state->isWaitingForDevice(), 10000);
    QVERIFY(!state->isConfigStarted());
    QTRY_VERIFY(shown("startConfigButton"));
    QVERIFY(shown("driverCard"));
    QVERIFY(!shown("connectButton"));
    const ReconnectionFlow& reconnection = CommunicationManager::instance().reconnection();
    // While the page waits it is in one of two phases, polling or monitoring, and which one
    // depends on the moment. Either shows that it is still looking for the device without a press.
    QVERIFY(reconnection.isPollingForDevice() || reconnection.isMonitoringForDevice());

    // Ends the process that holds the port. From here the case presses nothing: the page has to
    // find the port free, connect, check the device and run the file by itself.
    holder.write("quit\n");
    QVERIFY(holder.waitForFinished(5000));
    QTRY_COMPARE_WITH_TIMEOUT(state->configuredImeis().size(), 1, 30000);
    QTRY_VERIFY(shown("configurationRecords"));
    QCOMPARE(instructionText(), m_language->translate(instruction));
    QVERIFY(shown(illustration.toLatin1().constData()));
    QVERIFY(!shown("connectionCard") && !shown("driverCard") && !shown("connectionDetectionCard"));
    QVERIFY(!shown("startConfigButton") && !shown("connectButton"));
    // Kept as 0 or 1 so that the expected counts can be worked out for both rows. In the failing
    // row the head reads failed 1, complete 0 after the first device and failed 2, complete 0
    // after the second; in the passing row it is the other way round.
    const int failed = result == QLatin1String("failed") ? 1 : 0;
    auto counts = [page] {
      return page->findChild<QLabel*>(QStringLiteral("failedCount"))->text() + QLatin1Char('|') +
             page->findChild<QLabel*>(QStringLiteral("completeCount"))->text();
    };
    const QString failedText = m_language->translate("gui_failed") + QStringLiteral(": ");
    const QString completeText = m_language->translate("gui_complete") + QStringLiteral(": ");
    QCOMPARE(counts(), failedText + QString::number(failed) + "|" + completeText + QString::number(1 - failed));
    QList<ConfigRecordRow*> rows = page->findChildren<ConfigRecordRow*>();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first()->imei(), QString("861234567890950"));
    QCOMPARE(rows.first()->chip()->text(), m_language->translate(ConfigRecordRow::statusKey(result)));
    testsupport::saveScreenshot(m_host.get(), QStringLiteral("configuarion_apply_page_finished_") + result);
    // The table fits the work window across.
    QCOMPARE(sidewaysScrollBars(m_host), QStringList());
    auto* table = shown("configurationRecords");
    const QRect tableArea(table->mapTo(m_host, QPoint(0, 0)), table->size());
    // QRect::right() is the last column inside the rectangle, so it has to be less than the width
    // and not merely equal to it.
    QVERIFY2(tableArea.left() >= 0 && tableArea.right() < m_host->width(), qPrintable(QDebug::toString(tableArea)));

    QVERIFY(sim.unplug());
    QTRY_VERIFY_WITH_TIMEOUT(shown("connectionDetectionCard"), 10000);
    QVERIFY(!state->isConfigStarted());
    QCOMPARE(instructionText(), m_language->translate("gui_deviceDisconnectedInsertNext"));
    QVERIFY(shown("img_serialcon"));
    QVERIFY(shown("configurationRecords"));
    QVERIFY(!shown("startConfigButton"));
    // Another IMEI on the same port: a device the page hasn't run before is configured without a
    // question. Coming back with the same one would open the reconfigure dialog instead, which
    // answerAfterTheDeviceLeft uses.
    QVERIFY(sim.plugAsImei(QStringLiteral("861234567890951")));
    QTRY_COMPARE_WITH_TIMEOUT(state->configuredImeis().size(), 2, 30000);
    QTRY_COMPARE(page->findChildren<ConfigRecordRow*>().size(), 2);
    QCOMPARE(counts(), failedText + QString::number(2 * failed) + "|" + completeText + QString::number(2 - 2 * failed));
    QCOMPARE(instructionText(), m_language->translate(instruction));
    // The last run's dialog closes itself before the page goes.
    QTRY_VERIFY_WITH_TIMEOUT(!m_host->findChild<CommandProgressDialog*>(), 10000);
  }
  // The device already run is plugged in again and its question opens; before the answer it is unplugged, or
  // another device takes its place. The answer reaches no device: the device asked about keeps its record, the
  // one on the port gets nothing from this question (the page's own turn with it stands), and a confirmation says
  // why nothing ran.
  void answerAfterTheDeviceLeft_data() {
    QTest::addColumn<QString>("meanwhile");  // "unplug", or what is plugged in after it: "imei", "model"
    QTest::addColumn<QString>("press");
    QTest::newRow("unplugged, confirmed") << "unplug"
                                          << "reconfigureConfirm";
    QTest::newRow("unplugged, cancelled") << "unplug"
                                          << "reconfigureCancel";
    QTest::newRow("another IMEI plugged in, confirmed") << "imei"
                                                        << "reconfigureConfirm";
    QTest::newRow("another model plugged in, confirmed") << "model"
                                                         << "reconfigureConfirm";
  }
  void answerAfterTheDeviceLeft() {
    QFETCH(QString, meanwhile);
    QFETCH(QString, press);
    clock_source::setTimeScale(0.2);
    ToastNotificationManager toastStack;
    testsupport::ToastLog toasts(toastStack);
    const Screen screen(&m_root, &toastStack);
    const auto restore = qScopeGuard([] { clock_source::setTimeScale(0.001); });
    const QString asked = QStringLiteral("861234567890950");
    // The IMEI of whichever device comes next: the one given to plugAsImei, or the one in the
    // fixture of the other model. In the "unplug" rows no second device appears and the value
    // plays no part in the checks.
    const QString other =
        meanwhile == QLatin1String("imei") ? QStringLiteral("861234567890951") : QStringLiteral("861234567890126");
    testsupport::DeviceSimulatorProcess sim(QStringLiteral("tests/fixtures/device/apply_tx950.json"));
    QVERIFY(sim.start());
    chooseOneCommandFile("Timer", QStringLiteral("TIMER,30"), "timer");
    LinuxWindowsTools tools;
    DriverService drivers(tools, ApiConfig::instance());
    ConfiguarionApplyPage* page = openPage(drivers, std::make_shared<ExistingPathsEnumerator>(QStringList{sim.link()}));
    ConfiguarionApplyPageState* state = page->state();
    QTRY_VERIFY_WITH_TIMEOUT(page->findChild<CommonButton*>(QStringLiteral("startConfigButton"))->isEnabled(), 20000);
    click(page->findChild<CommonButton*>(QStringLiteral("startConfigButton")));
    state->setSelectedPort(sim.link());
    QTRY_VERIFY(page->findChild<CommonButton*>(QStringLiteral("connectButton")));
    click(page->findChild<CommonButton*>(QStringLiteral("connectButton")));
    QTRY_COMPARE_WITH_TIMEOUT(state->configResults().value(asked), QStringLiteral("success"), 30000);
    // Waits for the first run's dialog to close, so that one found at the end of the case could
    // only come from a new run.
    QTRY_VERIFY_WITH_TIMEOUT(!m_host->findChild<CommandProgressDialog*>(), 10000);
    // Flattens an IMEI's records into lines of name, status and reply. Two lists compare equal
    // only when none of the three has changed, so a record that was overwritten by a similar run
    // would show.
    auto record = [state](const QString& imei) {
      QStringList out;
      for (const CommandItem& item : state->configRecords().value(imei))
        out << item.name + QLatin1Char('=') + commandStatusText(item.status) + QLatin1Char('=') + item.responseText;
      return out;
    };
    const QStringList askedRecord = record(asked);
    QCOMPARE(askedRecord.size(), 1);

    // The same device again: the question opens.
    QVERIFY(sim.unplug());
    // The page has to notice the unplugging before the device returns. Plugging in too early could
    // look like an unbroken connection, and no question would open.
    QTRY_VERIFY_WITH_TIMEOUT(state->isWaitingForDevice(), 10000);
    QVERIFY(sim.plug());
    ReconfigureConfirmDialog* dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = m_host->findChild<ReconfigureConfirmDialog*>()), 30000);
    QTRY_VERIFY(dialog->isVisible());
    // The dialog stays open from here on while the port changes underneath it. The wait that
    // follows makes sure the page knows the device is gone before another one comes or the answer
    // is given.
    QVERIFY(sim.unplug());
    QTRY_VERIFY_WITH_TIMEOUT(state->isWaitingForDevice(), 10000);
    if (meanwhile == QLatin1String("imei")) {
      // A device new to the page is run by itself, the question still open.
      QVERIFY(sim.plugAsImei(other));
      QTRY_COMPARE_WITH_TIMEOUT(state->configResults().value(other), QStringLiteral("success"), 30000);
      QTRY_VERIFY_WITH_TIMEOUT(!m_host->findChild<CommandProgressDialog*>(), 10000);
    } else if (meanwhile == QLatin1String("model")) {
      QVERIFY(sim.plugAsModel(QStringLiteral("tests/fixtures/device/apply_mb726.json")));
      QTRY_COMPARE_WITH_TIMEOUT(state->deviceOutcome(), DeviceOutcome::refused, 30000);
    }
    // The outcome and the other device's record are taken just before the answer, so the
    // comparisons below measure only what the answer does.
    const DeviceOutcome outcomeBefore = state->deviceOutcome();
    const QStringList otherRecord = record(other);
    // Drops the messages shown so far, such as the refusal of the other model. The log of
    // diagnostics is likewise started only now, so the line waited for below comes from this
    // answer.
    toasts.clear();
    QVERIFY(dialog);
    testsupport::DiagCapture diag;
    click(dialog->findChild<CommonButton*>(press));
    QTRY_VERIFY(!m_host->findChild<ReconfigureConfirmDialog*>());
    // The page's answer: the device it asked about has gone, so nothing is sent.
    QTRY_VERIFY_WITH_TIMEOUT(diag.contains(QStringLiteral("Device %1 left while its question was open").arg(asked)),
                             testsupport::kAwaitTimeoutMs);

    QCOMPARE(state->configResults().value(asked), QStringLiteral("success"));
    QCOMPARE(record(asked), askedRecord);
    // The one command counted is from the first run. A second one would mean that the confirmation
    // had reached the device after all.
    QCOMPARE(sim.receivedBy(asked).count("TIMER,30"), 1);
    QCOMPARE(state->configuredImeis().first(), asked);
    // Two successes in the "imei" row, the device asked about and the one that took its place; one
    // in the others, where nothing else was configured.
    QCOMPARE(state->resultCount(QStringLiteral("success")), meanwhile == QLatin1String("imei") ? 2 : 1);
    QCOMPARE(state->deviceOutcome(), outcomeBefore);
    if (meanwhile == QLatin1String("unplug")) {
      QVERIFY(state->isWaitingForDevice());
      QVERIFY(!state->isConnected());
    } else {
      QCOMPARE(record(other), otherRecord);
      // The other IMEI got its command from the page's own run before the answer, hence one; the
      // refused model got none. A higher count would mean that the confirmation was applied to
      // whatever device happened to be on the port.
      QCOMPARE(sim.receivedBy(other).count("TIMER,30"), meanwhile == QLatin1String("imei") ? 1 : 0);
    }
    const QString said = m_language->translate("gui_deviceGoneBeforeConfirm");
    // Guards the next check against a missing text: a lookup that gives an empty string or the key
    // itself would otherwise be counted as a proper message.
    QVERIFY(!said.isEmpty() && said != QLatin1String("gui_deviceGoneBeforeConfirm"));
    // Only a confirmation is told why nothing ran. After a cancel nothing was expected to run, so
    // no message appears.
    QCOMPARE(toasts.texts.count(said), press == QLatin1String("reconfigureConfirm") ? 1 : 0);
    QVERIFY2(!m_host->findChild<CommandProgressDialog*>(), "a run was started");
  }
};

// The display is larger than the 1120 by 700 work window, so the window gets its full size and the
// layout checks measure the page and not the edge of the screen.
KORVANE_TEST_MAIN_WITH_DISPLAY(TestConfiguarionApplyPage, 1440, 900)
#include "test_configuarion_apply_page.moc"
