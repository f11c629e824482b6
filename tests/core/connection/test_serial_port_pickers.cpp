// The port and baud-rate picker rules, and the wired tab's port selection at start and after a refresh.
#include <QSignalSpy>

#include "core/api/language_provider.h"
#include "core/app/toast_notification_manager.h"
#include "core/app/toast_service.h"
#include "core/connection/serial_port_pickers.h"
#include "core/connection/wired_connection_content_state.h"
#include "listed_ports_enumerator.h"
#include "one_port_enumerator.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/recording_core_ui.h"

using Ports = QList<SerialPortDeviceModel>;
// Table cells travel through QVariant, so a type used in addColumn and QFETCH needs this
// declaration ahead of the class that uses it.
Q_DECLARE_METATYPE(Ports)
Q_DECLARE_METATYPE(QList<SerialPortListing>)

namespace {
// Takes the translator's place in the static picker tests: gui_unknownDevice becomes
// "<gui_unknownDevice>". The expected text thus shows which key was asked for, and no language
// file is involved.
QString placeholder(const QString& key) { return QStringLiteral("<") + key + QStringLiteral(">"); }
// One port for each description case: a real one, an empty one, and the literal "Unknown Device",
// which the pickers swap for a translated text.
const Ports kPorts = {{QStringLiteral("COM3"), QStringLiteral("USB-SERIAL CH340"), false},
                      {QStringLiteral("COM4"), QString(), false},
                      {QStringLiteral("COM5"), QStringLiteral("Unknown Device"), false}};
}  // namespace

// The table tests call the static picker functions with placeholder as translator. The state tests
// build a WiredConnectionContentState over a fake enumerator and the loaded English texts, then
// await its port methods. Toasts from every state land in the one m_toasts, so init has to empty
// it before each row.
class TestSerialPortPickers : public QObject {
  Q_OBJECT

  ToastNotificationManager m_toasts;
  LanguageProvider m_language{testsupport::services()};

  // Keeps the order of the stack but drops the toast type, so a comparison with this list says
  // nothing about error or info.
  QStringList toastTexts() {
    QStringList out;
    for (const ToastData& toast : m_toasts.toasts()) out << toast.message();
    return out;
  }

  // A tab that only lists ports, toasting on the test's screen.
  WiredConnectionContentState::Services listing(std::shared_ptr<SerialPortEnumerator> enumerator) {
    // Fields not set here keep their defaults. The tests built on this only read ports, apart from
    // withoutThePortHub, whose connect attempt ends at the absent port provider.
    WiredConnectionContentState::Services services;
    services.language = &m_language;
    // The caller passes a copy of its shared pointer and keeps its own, which lets refreshRule
    // change what the next read returns while the state is alive.
    services.portEnumerator = std::move(enumerator);
    services.portNotifications = testsupport::services().portNotifications;
    services.screen = &testsupport::coreUi();
    return services;
  }

 private slots:
  void initTestCase() {
    // The screen belongs to the harness and holds a plain pointer to this member, so it has to be
    // set before a state raises its first toast.
    testsupport::coreUi().toastStack = &m_toasts;
    // The load has to finish before the language is chosen, because the state tests compare with
    // English texts such as "Refresh failed".
    testsupport::await(m_language.loadLanguageConfigFromFile("en"));
    m_language.setCurrentLanguageCode("en");
  }
  void init() {
    // Loops over a copy, since removeToast changes the list that toasts() gives.
    for (const ToastData& toast : QList<ToastData>(m_toasts.toasts())) m_toasts.removeToast(toast);
  }

  void displayText_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<Ports>("devices");
    QTest::addColumn<QString>("expected");
    QTest::newRow("listed with description") << "COM3" << kPorts << "COM3 - USB-SERIAL CH340";
    QTest::newRow("listed without description") << "COM4" << kPorts << "COM4";
    // The system's "Unknown Device" is replaced by the translated text, while the port name in
    // front of it stays.
    QTest::newRow("undescribed by the system") << "COM5" << kPorts << "COM5 - <gui_unknownDevice>";
    // A port missing from the list is shown by its bare name, not dropped.
    QTest::newRow("not listed") << "COM9" << kPorts << "COM9";
    QTest::newRow("no devices") << "COM3" << Ports() << "COM3";
    QTest::newRow("special value unchanged")
        << placeholder("gui_initializing") << kPorts << placeholder("gui_initializing");
    // The special check has to come before the device lookup. The other way round, this row would
    // give "<gui_refreshFailed> - x".
    QTest::newRow("special even if a port has that name")
        << placeholder("gui_refreshFailed") << Ports{{placeholder("gui_refreshFailed"), QStringLiteral("x"), false}}
        << placeholder("gui_refreshFailed");
  }
  void displayText() {
    QFETCH(QString, value);
    QFETCH(Ports, devices);
    QFETCH(QString, expected);
    QCOMPARE(SerialPortPickers::_getDisplayTextForPort(value, devices, placeholder), expected);
  }

  // Special values are the texts the port field shows when no port is chosen: the empty text and
  // the translations of five keys.
  void specialValues_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("special");
    QTest::newRow("empty") << "" << true;
    for (const char* key : {"gui_noValilSerialport", "gui_initializationFailed", "gui_refreshFailed",
                            "gui_initializing", "gui_pleaseSelectSerialport"}) {
      QTest::newRow(key) << placeholder(QString::fromLatin1(key)) << true;
    }
    // Values are compared with the translation of a key, not with the key, so the raw key counts
    // as an ordinary port name.
    QTest::newRow("the key itself is a port name") << "gui_initializing" << false;
    QTest::newRow("port") << "COM3" << false;
  }
  void specialValues() {
    QFETCH(QString, value);
    QFETCH(bool, special);
    QCOMPARE(SerialPortPickers::_isSpecialSerialPortValue(value, placeholder), special);
  }

  // Menu rows differ from displayText in two cases. A listed port with an empty description keeps
  // the separator ("COM4 - " against "COM4"), and an unlisted one repeats its name ("COM9 - COM9")
  // unless the device list is empty.
  void menuRows_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<Ports>("devices");
    QTest::addColumn<QString>("expected");
    QTest::newRow("described") << "COM3" << kPorts << "COM3 - USB-SERIAL CH340";
    QTest::newRow("empty description") << "COM4" << kPorts << "COM4 - ";
    QTest::newRow("undescribed by the system") << "COM5" << kPorts << "COM5 - <gui_unknownDevice>";
    QTest::newRow("unknown port") << "COM9" << kPorts << "COM9 - COM9";
    QTest::newRow("no devices") << "COM9" << Ports() << "COM9";
  }
  void menuRows() {
    QFETCH(QString, port);
    QFETCH(Ports, devices);
    QFETCH(QString, expected);
    QCOMPARE(SerialPortPickers::menuRowText(port, devices, placeholder), expected);
  }

  void baudMenu_data() {
    QTest::addColumn<QString>("modelRate");
    QTest::addColumn<QStringList>("expected");
    const QStringList ladder = SerialPortPickers::wiredBaudRates();
    QStringList with250k = ladder;
    // An unlisted 250000 goes in at index 9: the first nine rates stay where they are, the last
    // three move down, and the menu grows from 12 entries to 13.
    with250k.insert(9, QStringLiteral("250000"));
    QTest::newRow("not in the ladder") << "250000" << with250k;
    QTest::newRow("in the ladder") << "115200" << ladder;
    QTest::newRow("none") << "" << ladder;
    // Text that is no number has no place among the rates, so it goes in front of them; the empty
    // text above adds nothing.
    QTest::newRow("not a number") << "auto" << (QStringList{"auto"} + ladder);
  }
  void baudMenu() {
    QFETCH(QString, modelRate);
    QFETCH(QStringList, expected);
    QCOMPARE(SerialPortPickers::baudRateMenu(SerialPortPickers::wiredBaudRates(), modelRate), expected);
    // These checks pin the ladder that the index 9 in baudMenu_data relies on. value() gives an
    // empty string when the index is out of range, so a shorter ladder fails the comparison
    // instead of asserting.
    QCOMPARE(SerialPortPickers::wiredBaudRates().value(0), QStringLiteral("1280"));
    QCOMPARE(SerialPortPickers::wiredBaudRates().value(7), SerialPortPickers::defaultBaudRate());
    QCOMPARE(SerialPortPickers::wiredBaudRates().size(), 12);
  }

  // What a connect takes from the fields: the port of "name - description" (or the whole text) and the rate (921600
  // when the field holds no number).
  void fieldValues_data() {
    QTest::addColumn<QString>("portField");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("baudField");
    QTest::addColumn<int>("baud");
    QTest::newRow("described port, listed rate") << "/dev/ttyUSB0 - CP2102 USB"
                                                 << "/dev/ttyUSB0"
                                                 << "115200" << 115200;
    QTest::newRow("bare port, model's rate") << "COM7"
                                             << "COM7"
                                             << "250000" << 250000;
    // The name is cut at " - " and then trimmed, which removes both the leading blank and the
    // extra one before the separator. The empty rate field falls back to 921600.
    QTest::newRow("blank around the name") << " /dev/ttyACM1  - Tracker"
                                           << "/dev/ttyACM1"
                                           << "" << 921600;
    // Only a dash with blanks around it separates name and description, so "/dev/tty-usb" stays
    // whole.
    QTest::newRow("dash without blanks is part of the name") << "/dev/tty-usb"
                                                             << "/dev/tty-usb"
                                                             << "auto" << 921600;
    // A leading blank does not spoil the number: " 9600" is read as 9600, not as the fallback.
    QTest::newRow("empty fields") << ""
                                  << ""
                                  << " 9600" << 9600;
  }
  void fieldValues() {
    QFETCH(QString, portField);
    QFETCH(QString, port);
    QFETCH(QString, baudField);
    QFETCH(int, baud);
    QCOMPARE(SerialPortPickers::portNameOf(portField), port);
    QCOMPARE(SerialPortPickers::baudRateOf(baudField), baud);
  }

  // The start rule has four outcomes: a single port is selected, several ask the user to choose,
  // none shows a notice, and a failed read shows an error. An empty line column means that no log
  // line is checked.
  void startRule_data() {
    QTest::addColumn<QList<SerialPortListing>>("listed");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("baudRate");
    QTest::addColumn<QStringList>("toasts");
    QTest::addColumn<QString>("line");
    const QList<SerialPortListing> one = {{QStringLiteral("/dev/ttyKV0"), QStringLiteral("Simulator")}};
    const QList<SerialPortListing> two = one + QList<SerialPortListing>{{QStringLiteral("/dev/ttyKV1"), QString()}};
    QTest::newRow("one port") << one << ""
                              << "/dev/ttyKV0"
                              << "115200" << QStringList() << "Defaulting to 115200";
    // The rate is preset although the port is still open, so the user has only the port left to
    // pick.
    QTest::newRow("two ports") << two << ""
                               << "Please select a serial port"
                               << "115200" << QStringList() << "";
    // Having no port is logged but raises no toast, unlike the failed read below.
    QTest::newRow("no port") << QList<SerialPortListing>() << ""
                             << "No valid serial port"
                             << "" << QStringList() << "No available serial port devices found";
    // The enumerator lists a port and fails as well, which shows that the failure wins over the
    // list.
    QTest::newRow("reading fails") << one << "no access"
                                   << "Initialization failed"
                                   << "" << QStringList{"Initialization failed"}
                                   << "Failed to initialize serial port provider: no access";
  }
  void startRule() {
    QFETCH(QList<SerialPortListing>, listed);
    QFETCH(QString, failure);
    QFETCH(QString, port);
    QFETCH(QString, baudRate);
    QFETCH(QStringList, toasts);
    QFETCH(QString, line);
    auto enumerator = std::make_shared<ListedPortsEnumerator>();
    enumerator->listed = listed;
    enumerator->failure = failure;
    WiredConnectionContentState state(listing(enumerator), {});
    // Has to exist before the awaited call, or the lines logged there would be missed.
    testsupport::DiagCapture diag;
    testsupport::await(state._initSerialPortProvider());
    QCOMPARE(state.selectedPort(), port);
    QCOMPARE(state.selectedBaudRate(), baudRate);
    QCOMPARE(toastTexts(), toasts);
    if (!line.isEmpty()) QVERIFY(diag.contains(line));
    // After a failed read no port may be offered, even though listed still holds one.
    QCOMPARE(state.availablePorts().size(), failure.isEmpty() ? listed.size() : 0);
  }

  // A tab made without the process's port hub has no port provider: reading the ports fails as a reading failure
  // and an attempt fails, where the provider would have been bound to nothing.
  void withoutThePortHub() {
    auto enumerator = std::make_shared<ListedPortsEnumerator>();
    // A port is listed on purpose, so the failures below come from the missing provider and not
    // from an empty list.
    enumerator->listed = {{QStringLiteral("/dev/ttyKV0"), QStringLiteral("Simulator")}};
    WiredConnectionContentState::Services services = listing(enumerator);
    services.portNotifications = nullptr;
    WiredConnectionContentState state(services, {});
    QVERIFY(!state.serialPortProvider());
    testsupport::DiagCapture diag;
    testsupport::await(state._initSerialPortProvider());
    QCOMPARE(state.selectedPort(), QStringLiteral("Initialization failed"));
    QVERIFY(diag.contains(QStringLiteral("Failed to initialize serial port provider: no serial port provider")));
    // The same cause shows a different text here, because a refresh reports its own failure and
    // not the one from the start.
    testsupport::await(state._refreshPortList());
    QCOMPARE(state.selectedPort(), QStringLiteral("Refresh failed"));
    // Replaces the failure text with a real port and rate, so that the attempt gets as far as
    // looking for the provider.
    state.setSelectedPort(QStringLiteral("/dev/ttyKV0"));
    state.setSelectedBaudRate(QStringLiteral("115200"));
    QVERIFY(!testsupport::await(state._connectManualDevice()));
    QVERIFY(diag.contains(QStringLiteral("Failed to connect serial device: no serial port provider")));
    // Only the last toast is checked, as the failed start and the failed refresh have raised
    // theirs before it.
    QCOMPARE(toastTexts().last(), QStringLiteral("Baud rate or serial port connection failed"));
    QVERIFY(state.lastAttemptFailed());
    // A failed attempt has to clear its progress flags, or the tab would stay busy.
    QVERIFY(!state.isConnecting() && !state.isDetecting() && !state.isConnected());
  }

  // Each step starts from the selection the one before it left, so the order of the steps matters.
  void refreshRule() {
    auto enumerator = std::make_shared<ListedPortsEnumerator>();
    enumerator->listed = {{QStringLiteral("A"), QStringLiteral("a")}, {QStringLiteral("B"), QStringLiteral("b")}};
    WiredConnectionContentState state(listing(enumerator), {});
    testsupport::await(state._initSerialPortProvider());
    // With two ports listed the start leaves the prompt in the field, so B has to be chosen by
    // hand.
    state.setSelectedPort(QStringLiteral("B"));
    testsupport::await(state._refreshPortList());
    QCOMPARE(state.selectedPort(), QStringLiteral("B"));  // still listed: kept
    // B is gone and C now stands ahead of A, so expecting C tells "the first port of the new list"
    // apart from "the first port of the old one".
    enumerator->listed = {{QStringLiteral("C"), QStringLiteral("c")}, {QStringLiteral("A"), QStringLiteral("a")}};
    testsupport::await(state._refreshPortList());
    QCOMPARE(state.selectedPort(), QStringLiteral("C"));  // vanished: the first port
    QCOMPARE(state.portDevices().first().description, QStringLiteral("c"));
    enumerator->listed.clear();
    testsupport::await(state._refreshPortList());
    QCOMPARE(state.selectedPort(), m_language.translate("gui_noValilSerialport"));
    QVERIFY(state.availablePorts().isEmpty());
    enumerator->listed = {{QStringLiteral("D"), QString()}};
    testsupport::await(state._refreshPortList());
    QCOMPARE(state.selectedPort(), QStringLiteral("D"));  // the placeholder is not kept
    // D is still listed when the read fails, yet the failure text replaces it as the selection.
    enumerator->failure = QStringLiteral("gone");
    testsupport::DiagCapture diag;
    testsupport::await(state._refreshPortList());
    QCOMPARE(state.selectedPort(), m_language.translate("gui_refreshFailed"));
    // Comparing the whole list also shows that the earlier refreshes, the empty one included,
    // raised no toast.
    QCOMPARE(toastTexts(), QStringList{m_language.translate("gui_refreshFailed")});
    QVERIFY(diag.contains(QStringLiteral("Failed to refresh serial port list: gone")));
  }

  void simulatorPortWithTheModelsRate() {
    // The only port is selected at start, so selectedPort() is the bare name and the description
    // is added for display, here with the state's own translator.
    WiredConnectionContentState state(listing(std::make_shared<OnePortEnumerator>(QStringLiteral("/dev/ttyKV9"))), {});
    testsupport::await(state._initSerialPortProvider());
    QCOMPARE(SerialPortPickers::_getDisplayTextForPort(state.selectedPort(), state.portDevices(),
                                                       [&](const QString& k) { return state.translate(k); }),
             QStringLiteral("/dev/ttyKV9 - Simulator"));
  }
};

KORVANE_TEST_MAIN(TestSerialPortPickers)
#include "test_serial_port_pickers.moc"
