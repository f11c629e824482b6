/*
 * Checks how model records become device items, how a detail record updates an item, and how the
 * wired tab loads, filters and chooses models. The rule tests read the fixture file directly and
 * pass its records to DeviceItemRule::build; the refresh and list tests send requests to a fake
 * server through the view models. The tests share one server, one toast stack and one language
 * provider, so init clears server and toasts before each row, and a test that switches the
 * language sets English again. A server rule has to be in place before the call whose request it
 * answers.
 */
#include <QFile>
#include <QSignalSpy>

#include "core/api/api_client.h"
#include "core/api/fake_server_process.h"
#include "core/api/language_provider.h"
#include "core/api/recording_network_error_hook.h"
#include "core/api/view_models/device_model_list_view_model.h"
#include "core/api/view_models/device_model_view_model.h"
#include "core/app/app_services.h"
#include "core/app/toast_notification_manager.h"
#include "core/app/toast_service.h"
#include "core/connection/device_item_rule.h"
#include "core/connection/model_detail_refresh.h"
#include "core/connection/wired_connection_content_state.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/recording_core_ui.h"
#include "support/service_set.h"

namespace {
// Gives an empty list when the file cannot be opened. fixtureModel then returns a record without
// an id, which itemRule's first comparison catches.
QList<DeviceModel> fixtureModels() {
  QFile file(testsupport::sourcePath("tests/fixtures/server/models.json"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  QList<DeviceModel> models;
  for (const Json& record : json::parse(file.readAll())) models << DeviceModel::fromJson(record);
  return models;
}

// An unknown id gives a default record with no id, so a caller that needs the record has to check
// the id first.
DeviceModel fixtureModel(qint64 id) {
  for (const DeviceModel& model : fixtureModels()) {
    if (model.id == id) return model;
  }
  return {};
}

// One string checks content and order together; an empty list gives "", which the filter rows use
// for "nothing found".
QString names(const QList<DeviceItemPtr>& items) {
  QStringList out;
  for (const auto& item : items) out << item->name;
  return out.join(QLatin1Char('|'));
}

// Picture that the wired and picker presets put in when a record has none; the bluetooth preset
// leaves the text empty instead.
const QString kDefault78 = QStringLiteral("assets/img_device_default_78@2x.png");
}  // namespace

// The model item rule, the detail refresh and the wired tab's list state, against the fake server.
class TestWiredConnectionContentState : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    // The base address comes from the running process, so there is no point in going on without
    // it.
    QVERIFY(m_server.isRunning());
    // The client is a single instance for the process, so this one call directs the requests of
    // all view models here to the fake server.
    ApiClient::instance().updateBaseUrl(m_server.baseUrl());
    m_dialog.runChecker = false;
    testsupport::coreUi().toastStack = &m_toasts;
    // Both languages are loaded up front because labelsFollowTheLanguage and filter switch between
    // them without loading.
    testsupport::await(m_language.loadLanguageConfigFromFile("en"));
    testsupport::await(m_language.loadLanguageConfigFromFile("zh"));
    m_language.setCurrentLanguageCode("en");
  }
  void init() {
    // Keeps a rule of one row, such as a 500 for a model's detail record, from answering the
    // requests of the next.
    m_server.reset();
    for (const ToastData& toast : QList<ToastData>(m_toasts.toasts())) m_toasts.removeToast(toast);
  }

  // Each row builds one fixture record with one preset. Using the same record under several
  // presets, such as 40 under wired, picker, apply and editor, shows which fallbacks belong to the
  // preset and not to the record.
  void itemRule_data() {
    QTest::addColumn<QString>("preset");
    QTest::addColumn<qint64>("id");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("portImage");
    QTest::addColumn<QString>("baudRate");
    QTest::addColumn<QString>("portName");
    QTest::addColumn<QStringList>("tags");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<int>("protocol");  // -1: unset
    const QString qsImage = "http://127.0.0.1/images/qs600.png";
    const QString qsPort = "http://127.0.0.1/images/qs600-serial.svg";
    QTest::newRow("wired: full record") << "wired" << qint64(12) << "4G vehicle tracker with backup battery" << qsImage
                                        << qsPort << "115200"
                                        << "USB-SERIAL CH340" << QStringList{"vehicle", "4G"}
                                        << QStringList{"Wireless", "Wired"} << -1;
    QTest::newRow("wired: port from serialPort, empty image list, no tags")
        << "wired" << qint64(27) << "Asset tracker, wired configuration only" << kDefault78 << kDefault78 << "9600"
        << "COM5" << QStringList() << QStringList{"Wired"} << -1;
    // The labels come out as Wireless, Wired for ids [2, 1], just as for ids [1, 2] of record 12,
    // so they follow a fixed order and not the record's. The missing rate becomes 921600.
    QTest::newRow("wired: no baud rate, no images, ids [2, 1], tags a,b")
        << "wired" << qint64(40) << "Heavy-duty fleet tracker" << kDefault78 << kDefault78 << "921600"
        << "COM7" << QStringList{"a", "b"} << QStringList{"Wireless", "Wired"} << -1;
    // A repeated id gives its label once. Empty tags text gives a list with one empty tag, whereas
    // a record without tags gives an empty list. The missing port becomes COM1.
    QTest::newRow("wired: ids [3, 3], empty tags text, no port")
        << "wired" << qint64(41) << "HD DASHCAM RECORDER" << kDefault78 << kDefault78 << "57600"
        << "COM1" << QStringList{""} << QStringList{"DVR"} << -1;
    // Without ids the type is "Unknown", and the missing description gets a text of its own.
    QTest::newRow("wired: ids [] and no description")
        << "wired" << qint64(42) << "Default description" << kDefault78 << kDefault78 << "921600"
        << "COM1" << QStringList() << QStringList{"Unknown"} << -1;
    // Id 7 matches no known type, so it ends in the same "Unknown" label as an empty id list.
    QTest::newRow("wired: ids [7], five tags untrimmed")
        << "wired" << qint64(43) << "Solar asset tracker" << kDefault78 << kDefault78 << "38400"
        << "FTDI FT232R" << QStringList{"asset", "solar", "4G", "long life", "magnet"} << QStringList{"Unknown"} << -1;
    // Same record as the third wired row; only the fallback rate differs, 8000 instead of 921600.
    QTest::newRow("picker: baud rate 8000")
        << "picker" << qint64(40) << "Heavy-duty fleet tracker" << kDefault78 << kDefault78 << "8000"
        << "COM7" << QStringList{"a", "b"} << QStringList{"Wireless", "Wired"} << -1;
    // This preset fills in no description, picture or port, but still a rate. Its label is the id
    // list written as text, so an empty list reads "[]".
    QTest::newRow("bluetooth: empty texts, id list label, protocol 1") << "bluetooth" << qint64(42) << ""
                                                                       << ""
                                                                       << ""
                                                                       << "921600"
                                                                       << "" << QStringList() << QStringList{"[]"} << 1;
    // The record's own protocol 2 wins over the 1 seen above. The wired row for the same record
    // leaves the protocol unset.
    QTest::newRow("bluetooth: record's protocol")
        << "bluetooth" << qint64(12) << "4G vehicle tracker with backup battery" << qsImage << qsPort << "115200"
        << "USB-SERIAL CH340" << QStringList{"vehicle", "4G"} << QStringList{"[1, 2]"} << 2;
    // The current language is English in this test, so the Chinese labels show that this preset
    // does not ask the translator.
    QTest::newRow("apply page: fixed Chinese labels")
        << "apply" << qint64(40) << "Heavy-duty fleet tracker"
        << ""
        << ""
        << "921600"
        << "COM7" << QStringList{"a", "b"} << QStringList{"无线", "有线"} << -1;
    QTest::newRow("apply page: unknown") << "apply" << qint64(43) << "Solar asset tracker"
                                         << "" << kDefault78 << "38400"
                                         << "FTDI FT232R" << QStringList{"asset", "solar", "4G", "long life", "magnet"}
                                         << QStringList{"未知"} << -1;
    // The label is the model code instead of a type, and a missing rate stays empty, so the editor
    // can tell that none was given.
    QTest::newRow("file editor: model code label, empty baud rate")
        << "editor" << qint64(40) << "Heavy-duty fleet tracker"
        << ""
        << ""
        << ""
        << "COM7" << QStringList{"a", "b"} << QStringList{"TX950"} << -1;
  }
  void itemRule() {
    QFETCH(QString, preset);
    QFETCH(qint64, id);
    // Rows name their preset by text, which spares the options type a metatype declaration.
    const QHash<QString, DeviceItemRule::Options> presets{{"wired", DeviceItemRule::wiredTab()},
                                                          {"picker", DeviceItemRule::modelPicker()},
                                                          {"bluetooth", DeviceItemRule::bluetoothTab()},
                                                          {"apply", DeviceItemRule::applyPage()},
                                                          {"editor", DeviceItemRule::fileEditor()}};
    const DeviceModel model = fixtureModel(id);
    // Has to come before modelCode is read: for an unknown id the record is empty, and
    // dereferencing its empty optional would be undefined.
    QCOMPARE(model.id, std::optional<qint64>(id));
    const DeviceItemRule rule(presets.value(preset), [this](const QString& key) { return m_language.translate(key); });
    const DeviceItemPtr item = rule.build(model);
    QCOMPARE(item->id, QString::number(id));
    QCOMPARE(item->name, *model.modelCode);
    QCOMPARE(item->modelCode, *model.modelCode);
    // QTEST compares with the named column of the current row, which is why these columns have no
    // QFETCH above.
    QTEST(item->description, "description");
    QTEST(item->image, "image");
    QTEST(item->portImage, "portImage");
    QTEST(item->baudRate, "baudRate");
    QTEST(item->portName, "portName");
    QTEST(item->tags, "tags");
    QTEST(item->typeLabels, "labels");
    // An unset protocol is turned into -1, the value the table uses for it.
    QTEST(item->protocol.value_or(-1), "protocol");
    QCOMPARE(item->drivers, model.drivers.value_or(QStringList()));
    QCOMPARE(item->commandPrefix, model.commandPrefix);
    QCOMPARE(item->commandSuffix, model.commandSuffix);
    QCOMPARE(item->updateTime, model.updateTime);
    // Compares only whether the switch is set, not its value.
    QCOMPARE(item->prefixSuffixEnabled.has_value(), model.prefixSuffixEnabled.has_value());
    // A model record describes a type of device and not a connected one, so these values stay
    // unset after the build.
    QVERIFY(!item->imei && !item->network && !item->battery);
  }

  // The counterpart to the apply page rows: the wired preset gets its labels from the translator,
  // so a new language changes them in newly built items.
  void labelsFollowTheLanguage() {
    m_language.setCurrentLanguageCode("zh");
    const DeviceItemRule rule(DeviceItemRule::wiredTab(),
                              [this](const QString& key) { return m_language.translate(key); });
    QCOMPARE(rule.build(fixtureModel(40))->typeLabels, QStringList({"无线", "有线"}));
    QCOMPARE(rule.build(fixtureModel(42))->typeLabels, QStringList({"未知"}));
    // init does not reset the language, and later tests compare with English toasts.
    m_language.setCurrentLanguageCode("en");
  }

  // The list record's item, changed in one field, refreshed from the detail record.
  void refresh_data() {
    QTest::addColumn<qint64>("id");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("logLine");  // "" when nothing changes
    QTest::newRow("nothing differs") << qint64(12) << ""
                                     << "";
    // No field is edited here. Record 40 has no rate, so the build fills in 921600 while the wired
    // refresh falls back to 115200, and that difference alone counts as a change.
    QTest::newRow("no baud rate gives 115200") << qint64(40) << ""
                                               << "BaudRate changed: 921600 -> 115200";
    QTest::newRow("baud rate") << qint64(12) << "baudRate"
                               << "BaudRate changed: 1 -> 115200";
    // The edit unsets the switch, which the log writes as null; the record's value is written as
    // 1.
    QTest::newRow("prefix switch") << qint64(12) << "prefixSuffixEnabled"
                                   << "PrefixSuffixEnabled changed: null -> 1";
    QTest::newRow("drivers") << qint64(12) << "drivers"
                             << "Drivers changed: [] -> [http://127.0.0.1/drivers/ch340.zip]";
    QTest::newRow("prefix") << qint64(12) << "commandPrefix"
                            << "CommandPrefix changed: x -> *QS,";
    // Record 27 has no suffix, so the refresh has to clear the item's "x" and not keep it.
    QTest::newRow("suffix to none") << qint64(27) << "commandSuffix"
                                    << "CommandSuffix changed: x -> null";
    QTest::newRow("update time") << qint64(12) << "updateTime"
                                 << "UpdateTime changed: 1 -> 1765432100000";
  }
  void refresh() {
    QFETCH(qint64, id);
    QFETCH(QString, field);
    QFETCH(QString, logLine);
    // The translator is left empty because the labels play no part in a refresh.
    const DeviceItemPtr item = DeviceItemRule(DeviceItemRule::wiredTab(), {}).build(fixtureModel(id));
    // Copies the item itself and not the pointer, so neither the edit below nor the refresh
    // reaches it.
    const DeviceItem built = *item;
    // At most one field is spoiled per row, so the refresh should report that field and no other.
    if (field == "baudRate") item->baudRate = "1";
    if (field == "prefixSuffixEnabled") item->prefixSuffixEnabled.reset();
    if (field == "drivers") item->drivers.clear();
    if (field == "commandPrefix") item->commandPrefix = "x";
    if (field == "commandSuffix") item->commandSuffix = "x";
    if (field == "updateTime") item->updateTime = 1;
    testsupport::DiagCapture diag;
    DeviceModelViewModel detail(*testsupport::services().deviceModelApi);
    QVERIFY(testsupport::await(ModelDetailRefresh::refresh(item, &detail, ModelDetailRefresh::wiredTab())));
    // Takes in every change line, so an unexpected second change fails the row too.
    const QStringList changes = diag.lines().filter(" changed: ");
    QCOMPARE(changes, logLine.isEmpty() ? QStringList() : QStringList{logLine});
    DeviceItem expected = built;
    // The one record whose built item differs from its refreshed one: 921600 from the build,
    // 115200 from the refresh.
    if (id == 40) expected.baudRate = "115200";
    QCOMPARE(item->baudRate, expected.baudRate);
    QCOMPARE(item->prefixSuffixEnabled, expected.prefixSuffixEnabled);
    QCOMPARE(item->drivers, expected.drivers);
    QCOMPARE(item->commandPrefix, expected.commandPrefix);
    QCOMPARE(item->commandSuffix, expected.commandSuffix);
    QCOMPARE(item->updateTime, expected.updateTime);
  }

  // A driver address of the detail record with a user part names its address without it, in shapes that a log
  // line cannot cut by itself (a quote in the user name, a password of digits before a quote).
  void refreshedDriversNameTheirAddressWithoutTheUserPart_data() {
    QTest::addColumn<QString>("user");
    QTest::newRow("quote in the user name") << "d'rv:Drv9";
    QTest::newRow("digits, then a quote") << "drv:42'9";
    QTest::newRow("blank in the user name") << "d rv:Drv9";
  }
  void refreshedDriversNameTheirAddressWithoutTheUserPart() {
    QFETCH(QString, user);
    const QString address = QStringLiteral("http://127.0.0.1/drivers/ch340.zip");
    // Works on a copy, since replace() changes its string in place and the plain address is needed
    // for the log check below.
    const QString withUser = QString(address).replace("http://", "http://" + user + "@");
    // The server swaps the address inside its answer, so the user part arrives the way a real
    // detail record would bring it.
    m_server.rule(Json{{"path", "/client/models/12"}, {"replace", {{address.toStdString(), withUser.toStdString()}}}});
    const DeviceItemPtr item = DeviceItemRule(DeviceItemRule::wiredTab(), {}).build(fixtureModel(12));
    // The list has to differ from the record, otherwise the refresh would log no driver change.
    item->drivers.clear();
    testsupport::DiagCapture diag;
    DeviceModelViewModel detail(*testsupport::services().deviceModelApi);
    QVERIFY(testsupport::await(ModelDetailRefresh::refresh(item, &detail, ModelDetailRefresh::wiredTab())));
    // The item keeps the full address, user part included; only the logged form is shortened.
    QCOMPARE(item->drivers, QStringList{withUser});
    QCOMPARE(diag.lines().filter("Drivers changed: "), QStringList{"Drivers changed: [] -> [" + address + "]"});
    // Looks at every captured line, because the address could also show up in one that is not
    // about the drivers.
    for (const QString& line : diag.lines()) QVERIFY2(!line.contains("@127.0.0.1"), qPrintable(line));
  }

  void pickerRefreshAlsoTakesPortAndProtocol() {
    const DeviceItemPtr item = DeviceItemRule(DeviceItemRule::modelPicker(), {}).build(fixtureModel(40));
    testsupport::DiagCapture diag;
    DeviceModelViewModel detail(*testsupport::services().deviceModelApi);
    QVERIFY(testsupport::await(ModelDetailRefresh::refresh(item, &detail, ModelDetailRefresh::modelPicker())));
    // The picker has two fallbacks for a missing rate: 8000 when the item is built and 921600 when
    // it is refreshed, hence the change logged below.
    QCOMPARE(item->baudRate, QString("921600"));
    QVERIFY(diag.contains("BaudRate changed: 8000 -> 921600"));
    QCOMPARE(item->portName, QString("COM7"));
    QVERIFY(diag.contains("Device details updated successfully:"));
    QVERIFY(diag.contains("Serial Port Name: COM7"));
    // An error response only refreshes nothing in the picker.
    m_server.rule(Json{{"path", "/client/models/40"}, {"status", 500}, {"body", {{"msg", "boom"}}}});
    // A marker value: if the refresh still wrote a rate, the "1" would be gone.
    item->baudRate = "1";
    // With the picker options the call gives true even for an error response, so its result does
    // not tell whether the item was updated.
    QVERIFY(testsupport::await(ModelDetailRefresh::refresh(item, &detail, ModelDetailRefresh::modelPicker())));
    QCOMPARE(item->baudRate, QString("1"));
  }

  void choosingPresetsTheSelections() {
    QList<bool> setups;
    // Records each call of the callback with its argument, so a second call or a false would fail
    // the comparison below.
    WiredConnectionContentState chooser(services(), [&setups](bool show) { setups << show; });
    testsupport::await(chooser._searchSupportDevices());
    // Index 3 follows the order of the fixture file (QS600, MB726 Pro, TK100, TX950), so
    // reordering that file breaks this test.
    const DeviceItemPtr tx950 = chooser.allDevices().at(3);
    testsupport::DiagCapture diag;
    testsupport::await(chooser.chooseDevice(tx950));
    QCOMPARE(setups, QList<bool>{true});
    QVERIFY(diag.contains("Connecting device: 40"));
    QCOMPARE(chooser.currentDevice(), tx950);
    // The item was built with 921600, so 115200 shows that the selection is taken after the detail
    // refresh.
    QCOMPARE(chooser.selectedBaudRate(), QString("115200"));
    // The item's port name is COM7, yet it is not taken over as the selected port.
    QCOMPARE(chooser.selectedPort(), QString(""));
    QVERIFY(m_toasts.toasts().isEmpty());
  }

  void failedRefreshKeepsTheSelections_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("error");
    QTest::newRow("server error") << "12"
                                  << "Failed to get device details: boom";
    // This id fails before it can name a model, so the error quotes the id and not the server's
    // message.
    QTest::newRow("id that is not a number") << "12a"
                                             << "Failed to get device details: Invalid model id: \"12a\"";
  }
  void failedRefreshKeepsTheSelections() {
    QFETCH(QString, id);
    QFETCH(QString, error);
    // Covers model 12 only, so choosing model 40 first still succeeds and sets the 115200 that has
    // to survive.
    m_server.rule(Json{{"path", "/client/models/12"}, {"status", 500}, {"body", {{"msg", "boom"}}}});
    WiredConnectionContentState state(services(), {});
    testsupport::await(state._searchSupportDevices());
    testsupport::await(state.chooseDevice(state.allDevices().at(3)));
    QCOMPARE(state.selectedBaudRate(), QString("115200"));
    const DeviceItemPtr item = state.allDevices().at(0);
    // The item is edited in place, as the state holds the same object. The rate 4800 differs from
    // 115200, so taking it over by mistake would show.
    item->id = id;
    item->baudRate = "4800";
    testsupport::DiagCapture diag;
    testsupport::await(state.chooseDevice(item));
    QVERIFY2(diag.contains(error), qPrintable(diag.lines().join('\n')));
    QCOMPARE(item->baudRate, QString("4800"));
    QCOMPARE(state.selectedBaudRate(), QString("115200"));
    // The user sees one general message, while the cause is found only in the log.
    QCOMPARE(m_toasts.toasts().size(), 1);
    QCOMPARE(m_toasts.toasts().first().message(), QString("Failed to get the device model details"));
    QCOMPARE(m_toasts.toasts().first().toastType(), ToastType::error);
  }

  void filter_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("chip");
    QTest::addColumn<QString>("shown");
    // Chip 0 lets everything through, in the order of the server's list; 1, 2 and 3 stand for
    // wireless, wired and DVR.
    QTest::newRow("everything")
        << "en"
        << "" << 0 << "QS600|MB726 Pro|TK100|TX950|DVR-X1|tx264|K9 Lite|Kqs600-Lite|GT310|TX418N|TX287 Plus";
    // The search matches anywhere in the code and ignores case, so "qs6" also finds Kqs600-Lite.
    QTest::newRow("lower case finds upper-case code") << "en"
                                                      << "qs6" << 0 << "QS600|Kqs600-Lite";
    QTest::newRow("upper case finds lower-case code") << "en"
                                                      << "TX" << 0 << "TX950|tx264|TX418N|TX287 Plus";
    QTest::newRow("lower case finds upper-case description") << "en"
                                                             << "dashcam" << 0 << "DVR-X1";
    QTest::newRow("code with a blank") << "en"
                                       << "726 p" << 0 << "MB726 Pro";
    // "long life" is a tag of record 43 whose description does not contain it, so a hit here would
    // mean that tags are searched.
    QTest::newRow("tags are never searched") << "en"
                                             << "long life" << 0 << "";
    QTest::newRow("tag only") << "en"
                              << "magnet" << 0 << "";
    QTest::newRow("labels are never searched") << "en"
                                               << "wireless" << 0 << "";
    QTest::newRow("wireless chip") << "en"
                                   << "" << 1 << "QS600|TK100|TX950|Kqs600-Lite|GT310|TX418N|TX287 Plus";
    // Chip and search have to match together: "tx" alone finds four models, and the wired chip
    // keeps TX950 and TX418N of them.
    QTest::newRow("wired chip and search") << "en"
                                           << "tx" << 2 << "TX950|TX418N";
    QTest::newRow("DVR chip") << "en"
                              << "" << 3 << "DVR-X1";
    // In the Chinese rows the items carry Chinese labels, and the chip has to find them all the
    // same.
    QTest::newRow("DVR chip in Chinese") << "zh"
                                         << "" << 3 << "DVR-X1";
    QTest::newRow("wired chip in Chinese") << "zh"
                                           << "" << 2 << "QS600|MB726 Pro|TX950|TX418N";
  }
  void filter() {
    QFETCH(QString, language);
    QFETCH(QString, search);
    QFETCH(int, chip);
    QFETCH(QString, shown);
    // Has to come before the load, because an item gets its labels when it is built.
    m_language.setCurrentLanguageCode(language);
    WiredConnectionContentState state(services(), {});
    testsupport::await(state._searchSupportDevices());
    // English is current again when the chip is applied, so the Chinese rows pass only if a chip
    // is not matched against the current translation. It also restores the language for later
    // tests.
    m_language.setCurrentLanguageCode("en");
    // Created after the load, so it counts the signals of the two calls below and none of the
    // load's.
    QSignalSpy changed(&state, &WiredConnectionContentState::changed);
    state.selectFilter(chip);
    state.setSearchText(search);
    QCOMPARE(names(state.filteredDevices()), shown);
    // Filtering narrows only the shown list; the full one keeps every model, so a later filter can
    // bring them back.
    QCOMPARE(size_t(state.allDevices().size()), FakeServerProcess::fixture("models.json").size());
    // One signal for each call, even in the row that passes chip 0 and an empty search.
    QCOMPARE(changed.count(), 2);
  }

  void secondLoadDuringALoadSendsNothing() {
    // The delay keeps the first load open long enough for the second call to run into it.
    m_server.rule(Json{{"path", "/client/models/list"}, {"delayMs", 300}});
    WiredConnectionContentState state(services(), {});
    auto first = state._searchSupportDevices();
    // The flag is set before the first call returns its task, which is what lets a second call see
    // that a load is running.
    QVERIFY(state.isLoading());
    testsupport::await(state._searchSupportDevices());
    testsupport::await(std::move(first));
    QVERIFY(!state.isLoading());
    QCOMPARE(size_t(state.allDevices().size()), FakeServerProcess::fixture("models.json").size());
    int lists = 0;
    // Each comparison adds 0 or 1, so this counts the list requests that reached the server.
    for (const Json& request : m_server.requests()) lists += request.value("path", "") == "/client/models/list";
    QCOMPARE(lists, 1);
  }

  // A failed model list says what the server said, in a toast and in place of the list; the next answer, an empty
  // list, is "No supported device" again.
  void serverFailureIsNotAnEmptyList_data() {
    QTest::addColumn<Json>("rule");
    QTest::addColumn<QString>("shown");
    const Json exploded = {{"code", 500}, {"msg", "server exploded"}, {"data", nullptr}};
    // No HTTP status is set here, so the failure is recognised by the code inside the body.
    QTest::newRow("code 500") << Json{{"body", exploded}} << "Failed to get the device list: server exploded";
    QTest::newRow("HTTP 500 with a message")
        << Json{{"status", 500}, {"body", exploded}} << "Failed to get the device list: server exploded";
    // With an empty body there is no message to show, so the text of the HTTP status takes its
    // place.
    QTest::newRow("HTTP 500 bare") << Json{{"status", 500}, {"rawBody", ""}}
                                   << "Failed to get the device list: Internal Server Error";
  }
  void serverFailureIsNotAnEmptyList() {
    QFETCH(Json, rule);
    QFETCH(QString, shown);
    // The rows hold only the answer; the path is the same for all of them and is added here.
    rule["path"] = "/client/models/list";
    m_server.rule(rule);
    WiredConnectionContentState state(services(), {});
    testsupport::await(state._searchSupportDevices());
    QVERIFY(state.filteredDevices().isEmpty());
    QStringList toasts;
    for (const ToastData& toast : m_toasts.toasts()) {
      // The prefix puts type and text into one string, so a single comparison checks both.
      toasts << (toast.toastType() == ToastType::error ? "error: " : "other: ") + toast.message();
    }
    QCOMPARE(toasts, QStringList{"error: " + shown});
    QCOMPARE(state.loadFailure(), shown);

    for (const ToastData& toast : QList<ToastData>(m_toasts.toasts())) m_toasts.removeToast(toast);
    // Takes over from the failing rule for the same path, with no server reset in between.
    m_server.rule(Json{{"path", "/client/models/list"}, {"body", {{"code", 0}, {"data", Json::array()}}}});
    testsupport::await(state._searchSupportDevices());
    // A load that succeeds has to clear the old failure, even with an empty list, or its text
    // would go on standing in for the list.
    QCOMPARE(state.loadFailure(), QString());
    QCOMPARE(m_toasts.toasts().size(), 1);
    QCOMPARE(m_toasts.toasts().first().message(), QString("No supported device"));
  }

  void emptyListAndLateResults() {
    m_server.rule(Json{{"path", "/client/models/list"}, {"body", {{"code", 0}, {"data", Json::array()}}}});
    WiredConnectionContentState state(services(), {});
    testsupport::await(state._searchSupportDevices());
    QVERIFY(state.filteredDevices().isEmpty());
    QVERIFY(!state.isLoading());
    QCOMPARE(m_toasts.toasts().size(), 1);
    QCOMPARE(m_toasts.toasts().first().message(), QString("No supported device"));
    // An empty list is a valid answer, so it is announced as info and not as an error.
    QCOMPARE(m_toasts.toasts().first().toastType(), ToastType::info);
    // Clears the first half's toast, so the last check sees only what the late answer might raise.
    for (const ToastData& toast : QList<ToastData>(m_toasts.toasts())) m_toasts.removeToast(toast);

    // A tab that is gone before its answer arrives shows nothing.
    m_server.rule(Json{{"path", "/client/models/list"}, {"delayMs", 200}, {"status", 500}});
    // Made on the heap so that it can be deleted while its load is still waiting for the answer.
    auto* gone = new WiredConnectionContentState(services(), {});
    auto load = gone->_searchSupportDevices();
    delete gone;
    // The task outlives the tab and has to run to its end without touching it. Waiting also keeps
    // the test going until the delayed 500 has arrived; otherwise the check below would come too
    // early.
    testsupport::await(std::move(load));
    QVERIFY(m_toasts.toasts().isEmpty());
  }

 private:
  // Hands out pointers to members of this class, which outlive the states the tests create. No
  // port enumerator is set, as these tests do not read the port list.
  WiredConnectionContentState::Services services() {
    WiredConnectionContentState::Services services;
    services.modelList = &m_modelList;
    services.model = &m_model;
    services.language = &m_language;
    services.drivers = testsupport::services().drivers;
    services.portNotifications = testsupport::services().portNotifications;
    services.link = testsupport::services().link;
    services.configManager = testsupport::services().config;
    services.screen = &testsupport::coreUi();
    return services;
  }

  // Declared first, so it is constructed before the view models that send requests to it and
  // destroyed after them.
  FakeServerProcess m_server;
  RecordingNetworkErrorHook m_dialog;
  ToastNotificationManager m_toasts;
  LanguageProvider m_language{testsupport::services()};
  // The API pointer is dereferenced while the test object is being constructed, so the harness
  // services must exist before initTestCase runs.
  DeviceModelListViewModel m_modelList{*testsupport::services().deviceModelListApi};
  DeviceModelViewModel m_model{*testsupport::services().deviceModelApi};
};

KORVANE_TEST_MAIN(TestWiredConnectionContentState)
#include "test_wired_connection_content_state.moc"
