/*
 * Drives DevicePanelPageState against a fake server process, with a CommonFlagProvider and a
 * CurrentDeviceProvider that are created anew for each test and reached through one AppRoot. A
 * test picks a device and awaits setMenu(), which leaves the built menu in the flag provider;
 * _searchMenuInfo() then makes it the page's own list, and select() decides the content from that
 * list. start() runs the whole path in one call. The API client is process-wide, so a test that
 * changes its address affects those that follow.
 */
#include <QRegularExpression>
#include <QSignalSpy>

#include "core/api/api_client.h"
#include "core/api/fake_server_process.h"
#include "core/api/language_provider.h"
#include "core/api/models/instruction_detail_vo.h"
#include "core/api/models/instruction_type_res.h"
#include "core/app/app_root.h"
#include "core/app/app_services.h"
#include "core/app/common_flag_provider.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/device/device_panel_models.h"
#include "core/device/device_panel_page_state.h"
#include "support/await_task.h"
#include "support/console_capture.h"
#include "support/harness.h"
#include "support/service_set.h"
#include "support/test_files.h"

// The device panel's menu built from the server's instruction types, the selection and what the content area
// shows, without a window.
namespace {
using Content = DevicePanelPageState::Content;

DeviceItemPtr device(const QString& modelCode) {
  auto item = std::make_shared<DeviceItem>();
  item->id = QStringLiteral("50");
  item->name = modelCode;
  item->modelCode = modelCode;
  return item;
}

QStringList titles(const CommonFlagProvider::MenuRows& rows) {
  QStringList out;
  for (const auto& row : rows) out << json::stringOr(*row, "title");
  return out;
}

// The fixture sort of each configuration row, in menu order.
QList<qint64> sortsOf(const CommonFlagProvider::MenuRows& rows) {
  // Menu rows carry no sort that could be compared directly, so each is traced back to its fixture
  // type by id. A type without a sort counts as -1.
  const Json types = FakeServerProcess::fixture("instruction_types.json");
  QList<qint64> sorts;
  for (const auto& row : rows) {
    // Headers and the custom row must be skipped before the id lookup below, as the custom row has
    // no id.
    if (json::stringOr(*row, "group") != QLatin1String("config")) continue;
    for (const Json& type : types) {
      if (type["id"] == (*row)["id"]) sorts << type.value("sort", qint64(-1));
    }
  }
  return sorts;
}

InstructionTypeRes type(qint64 id, qint64 sort, std::optional<QString> name = QStringLiteral("T")) {
  InstructionTypeRes t;
  t.id = id;
  t.sort = sort;
  t.name = std::move(name);
  return t;
}

// Instructions name their type by a string while types carry an integer id, so buildMenu has to
// parse this text; the data rows below use that to pass malformed ids.
InstructionDetailVO instruction(const char* typeId) {
  InstructionDetailVO vo;
  vo.typeId = QString::fromLatin1(typeId);
  return vo;
}
}  // namespace

class TestDevicePanelPageState : public QObject {
  Q_OBJECT
 private:
  FakeServerProcess m_server;
  AppRoot m_root;
  CommonFlagProvider* m_flags = nullptr;
  CurrentDeviceProvider* m_devices = nullptr;

 private slots:
  void initTestCase() {
    QVERIFY(m_server.isRunning());
    ApiClient::instance().updateBaseUrl(m_server.baseUrl());
    ApiClient::instance().setToken(QStringLiteral("fake-token-tech01-5c2e"));
  }
  // Qt Test calls this before every test function and every data row, so a cached menu, a load
  // flag or a server rule from one case does not reach the next.
  void init() {
    m_server.reset();
    m_root.registerInstance<CommonFlagProvider>(m_flags = new CommonFlagProvider(this));
    m_root.registerInstance<CurrentDeviceProvider>(m_devices =
                                                       new CurrentDeviceProvider(ConfigManager::instance(), this));
  }

  // The built-in menu (when the server's cannot be had) reads in the language chosen: English without Chinese,
  // and in Chinese the titles it has always had.
  void builtInMenuReadsInEitherLanguage() {
    LanguageProvider en(testsupport::services());
    LanguageProvider zh(testsupport::services());
    testsupport::useBuiltInTexts(en, QStringLiteral("en"));
    testsupport::useBuiltInTexts(zh, QStringLiteral("zh"));
    QStringList chinese;
    for (const QString& title : titles(DevicePanelModels::allMenuItems())) {
      const QString english = en.translate(title);
      // The range runs from CJK punctuation through kana to the unified ideographs, so one
      // untranslated character in a title fails the check.
      QVERIFY2(!english.isEmpty() && !english.contains(QRegularExpression(QStringLiteral("[\\x{3000}-\\x{9fff}]"))),
               qPrintable(title + ": " + english));
      chinese << zh.translate(title);
    }
    // The comparison is by position: 配置 stands twice at the front, and 自定义指令 is at index 10, the
    // index the fallback diy case selects later.
    QCOMPARE(chinese, (QStringList{"配置", "配置", "网络设置", "定位设置", "警报设置", "设备安全", "设备控制",
                                   "工作模式", "其它设置", "自定义", "自定义指令"}));
  }

  // Used types of positive sort ascending, then sort -1 in the server's order; sort 0, sort -5, a type no
  // instruction uses and a type the server does not list stay out.
  void menuFollowsTheTypesSorts() {
    m_devices->setCurrentDevice(device(QStringLiteral("Kqs600-Lite")));
    DevicePanelPageState state(testsupport::servicesWith(&m_root), 0);
    QVERIFY(testsupport::await(state.setMenu()));
    const CommonFlagProvider::MenuRows menu = m_flags->cacheMenu();
    QCOMPARE(sortsOf(menu), (QList<qint64>{1, 2, -1}));
    // Six rows: the configuration header, three configuration rows, the custom header at index 4
    // and the custom command at index 5.
    QCOMPARE(menu.size(), 6);
    QCOMPARE(titles(menu).first(), QString("gui_config"));
    QCOMPARE(titles(menu).mid(4), (QStringList{"gui_custom", "gui_customCommand"}));
    QCOMPARE(json::stringOr(*menu[4], "type"), QString("header"));
    const Json& custom = *menu[5];
    QCOMPARE(json::stringOr(custom, "group"), QString("custom"));
    QCOMPARE(json::stringOr(custom, "iconUrl"), QString("assets/icon_svg_diy.svg"));
    QVERIFY(!custom.contains("id"));
    // setMenu stores; the page's own list changes only through _searchMenuInfo.
    QCOMPARE(state.menuItems().size(), DevicePanelModels::allMenuItems().size());
    state._searchMenuInfo();
    // isSharedWith holds only when both lists use the same storage, so a rebuilt list with equal
    // rows would not pass.
    QVERIFY(state.menuItems().isSharedWith(m_flags->cacheMenu()));
  }

  void buildMenuRules_data() {
    QTest::addColumn<QList<InstructionTypeRes>>("types");
    QTest::addColumn<QList<InstructionDetailVO>>("instructions");
    QTest::addColumn<QStringList>("rows");
    // Type 2 is used twice on purpose: a type must give one row however many instructions refer to
    // it.
    const QList<InstructionDetailVO> oneAndTwo{instruction("1"), instruction("2"), instruction("2")};
    QTest::newRow("a type without name") << QList<InstructionTypeRes>{type(1, 1, std::nullopt)} << oneAndTwo
                                         << QStringList{"gui_config", "unknown_type", "gui_custom",
                                                        "gui_customCommand"};
    // Type 2 is listed before type 1 and both have sort 3, so B must come before A; an unstable
    // sort or a tie broken by id could swap them.
    QTest::newRow("equal sorts keep the server's order")
        << QList<InstructionTypeRes>{type(2, 3, QStringLiteral("B")), type(1, 3, QStringLiteral("A"))} << oneAndTwo
        << QStringList{"gui_config", "B", "A", "gui_custom", "gui_customCommand"};
    // A plain numeric sort would put -1 ahead of 9; here the type with -1 is even listed first and
    // must still end up last.
    QTest::newRow("sort -1 after every positive sort")
        << QList<InstructionTypeRes>{type(1, -1, QStringLiteral("Last")), type(2, 9, QStringLiteral("First"))}
        << oneAndTwo << QStringList{"gui_config", "First", "Last", "gui_custom", "gui_customCommand"};
    // Reading "0x1" as hexadecimal would make type 1 count as used and bring in the row "One".
    QTest::newRow("type ids that are no decimal integer are skipped")
        << QList<InstructionTypeRes>{type(1, 1, QStringLiteral("One")), type(2, 2, QStringLiteral("Two"))}
        << QList<InstructionDetailVO>{instruction("abc"), instruction("2x"), instruction(""), instruction("0x1"),
                                      instruction("2")}
        << QStringList{"gui_config", "Two", "gui_custom", "gui_customCommand"};
    QTest::newRow("no instruction") << QList<InstructionTypeRes>{type(1, 1)} << QList<InstructionDetailVO>{}
                                    << QStringList{"gui_config", "gui_custom", "gui_customCommand"};
  }
  void buildMenuRules() {
    QFETCH(QList<InstructionTypeRes>, types);
    QFETCH(QList<InstructionDetailVO>, instructions);
    QFETCH(QStringList, rows);
    QCOMPARE(titles(DevicePanelPageState::buildMenu(types, instructions)), rows);
  }

  void serverDownGivesTheThreeRows() {
    ApiClient::instance().updateBaseUrl(testsupport::refusedUrl());
    m_devices->setCurrentDevice(device(QStringLiteral("Kqs600-Lite")));
    DevicePanelPageState state(testsupport::servicesWith(&m_root), 0);
    // The build still reports success when the connection is refused: it stores a menu with no
    // configuration rows between the header and the custom part.
    QVERIFY(testsupport::await(state.setMenu()));
    // Put back before the comparison, because QCOMPARE leaves the function on failure and later
    // tests use the same client.
    ApiClient::instance().updateBaseUrl(m_server.baseUrl());
    QCOMPARE(titles(m_flags->cacheMenu()), (QStringList{"gui_config", "gui_custom", "gui_customCommand"}));
  }

  void selectionDecidesTheContent_data() {
    QTest::addColumn<bool>("fallback");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("content");
    QTest::newRow("header 0") << false << 0 << int(Content::deviceInfo);
    QTest::newRow("none") << false << -1 << int(Content::deviceInfo);
    QTest::newRow("configuration row") << false << 2 << int(Content::configPage);
    QTest::newRow("custom row") << false << 5 << int(Content::customCommand);
    QTest::newRow("fallback configuration row") << true << 3 << int(Content::configPage);
    QTest::newRow("fallback diy row") << true << 10 << int(Content::customCommand);
  }
  void selectionDecidesTheContent() {
    QFETCH(bool, fallback);
    QFETCH(int, index);
    QFETCH(int, content);
    m_devices->setCurrentDevice(device(QStringLiteral("Kqs600-Lite")));
    DevicePanelPageState state(testsupport::servicesWith(&m_root), 0);
    // Without setMenu() and _searchMenuInfo() the page keeps the built-in list it was constructed
    // with, which is what the fallback cases select from.
    if (!fallback) {
      QVERIFY(testsupport::await(state.setMenu()));
      state._searchMenuInfo();
    }
    QCOMPARE(int(state.content()), int(Content::deviceInfo));
    // Row 2 is selected first so that moving to a header or to -1 has a mark to clear, and so that
    // index 2 shows that selecting a row again does not toggle it off.
    state.select(2);
    state.select(index);
    QCOMPARE(state.selectedMenuIndex(), index);
    QCOMPARE(int(state.content()), content);
    int selected = 0;
    for (const auto& row : state.menuItems()) {
      if (row->value("isSelected", false) == true) ++selected;
      if (json::stringOr(*row, "type") == QLatin1String("header")) QVERIFY(!row->contains("isSelected"));
    }
    // Header 0 and -1 must leave no row marked; every other case must leave exactly one, so the
    // mark from row 2 has to be gone.
    QCOMPARE(selected, content == int(Content::deviceInfo) ? 0 : 1);
    if (content == int(Content::configPage)) {
      QCOMPARE(state.contentTitle(), json::stringOr(*state.menuItems()[index], "title"));
      // Only rows built from server types have an id to hand on; built-in configuration rows have
      // a title alone.
      QCOMPARE(state.contentId().has_value(), !fallback);
    }
    state.select(-1);
  }

  void startWithoutDeviceOrFileModeBuildsNothing() {
    DevicePanelPageState state(testsupport::servicesWith(&m_root), 1);
    testsupport::await(state.start());
    QVERIFY(!m_flags->isMenuLoadCompleted());
    QVERIFY(m_flags->cacheMenu().isEmpty());
    QCOMPARE(state.menuItems().size(), DevicePanelModels::allMenuItems().size());
    // Earlier tests do request instructions, so this check depends on the server reset in init().
    QVERIFY(!json::dump(m_server.requests()).contains(QStringLiteral("instruction")));
  }

  void fileModeSetsTheFlagAtOnceAndStillBuilds() {
    m_devices->setCurrentDevice(device(QStringLiteral("Kqs600-Lite")));
    m_devices->setIsConfigFileMode(true);
    DevicePanelPageState state(testsupport::servicesWith(&m_root), 1);
    testsupport::ConsoleCapture console;
    // The task is kept without being awaited, so the next two checks see the state after start()
    // has returned but before the server's answers are handled: flag set, menu still empty.
    auto task = state.start();
    QVERIFY(m_flags->isMenuLoadCompleted());
    QVERIFY(m_flags->cacheMenu().isEmpty());
    testsupport::await(std::move(task));
    QCOMPARE(sortsOf(state.menuItems()), (QList<qint64>{1, 2, -1}));
    QVERIFY(state.menuItems().isSharedWith(m_flags->cacheMenu()));
    QVERIFY(
        !console.linesContaining("DevicePanelPage: Current device has been synchronized to ConfigManager").isEmpty());
  }

  // A language change rebuilds the stored menu; the page keeps its list, so the positions the sidebar reports
  // still name its rows. Of two overlapping builds the one started last stores its menu, even when the earlier
  // one ends later.
  void laterBuildWins() {
    m_devices->setCurrentDevice(device(QStringLiteral("Kqs600-Lite")));
    DevicePanelPageState state(testsupport::servicesWith(&m_root), 0);
    testsupport::await(state.start());
    const CommonFlagProvider::MenuRows pageList = state.menuItems();
    // The delay applies to one request only, so the start() above must have finished, or its own
    // request would use it up.
    m_server.rule(Json{{"path", "/client/instruction/detail/Kqs600-Lite"}, {"delayMs", 600}, {"times", 1}});
    auto slow = state.setMenu();
    // Gives the slow build time to send its request for the first device before the device
    // changes.
    QTest::qWait(100);
    // This device's menu has sorts 1, 2, 3 instead of 1, 2, -1, so the cached menu shows which
    // build stored it.
    m_devices->setCurrentDevice(device(QStringLiteral("QS600")));
    state.languageChanged();
    QSignalSpy stored(m_flags, &CommonFlagProvider::changed);
    QTRY_VERIFY_WITH_TIMEOUT(stored.count() > 0, 5000);
    // The delayed build finishes after the newer menu is stored and yields false, meaning it was
    // overtaken and stored nothing.
    QVERIFY(!testsupport::await(std::move(slow)));
    QCOMPARE(sortsOf(m_flags->cacheMenu()), (QList<qint64>{1, 2, 3}));
    QVERIFY(state.menuItems().isSharedWith(pageList));
  }
};

KORVANE_TEST_MAIN(TestDevicePanelPageState)
#include "test_device_panel_page_state.moc"
