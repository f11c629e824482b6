/*
 * Brings up the work window on a simulated device and walks its panel by mouse and keyboard, for
 * tests that check what is sent and shown. startWalk must succeed before openPanel, and openPanel
 * before showGroup, because each relies on the objects the former left: the root, the links, then
 * the panel page with its sidebar. The free functions find widgets by object name, property or
 * label, and read stored commands back from a file. Waiting goes through QTest::qWaitFor, which
 * keeps the event loop running while a condition is polled.
 */
#include "support/device_panel_walk.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/config/base_config_page_state.h"
#include "core/config/config_manager.h"
#include "core/config/config_page_fixture.h"
#include "core/config/current_device_provider.h"
#include "core/util/clock.h"
#include "core/util/json.h"
#include "support/await_task.h"
#include "support/logged_in_window.h"
#include "support/service_set.h"
#include "support/simulated_links.h"
#include "support/test_files.h"
#include "ui/config/base_config_page.h"
#include "ui/config/configuration_page.h"
#include "ui/device/common_button_widget.h"
#include "ui/device/device_panel_page.h"
#include "ui/device/left_sidebar_widget.h"
#include "ui/shell/main_window.h"
#include "ui/shell/my_app.h"
#include "ui/shell/navigator.h"

namespace testsupport {

QList<QWidget*> shownRows(QWidget* sidebar) {
  QList<QWidget*> rows;
  for (QWidget* row : sidebar->findChildren<QWidget*>(QStringLiteral("menuRow"))) {
    if (row->isVisible()) rows << row;
  }
  return rows;
}

CommonButtonWidget* sidebarAction(QWidget* sidebar, const QString& label) {
  for (auto* button : sidebar->findChildren<CommonButtonWidget*>()) {
    if (button->options().label == label && button->isVisible()) return button;
  }
  return nullptr;
}

// Selecting first makes the first key replace the old content. An empty text sends no key, so the
// field then keeps its content.
void typeInto(QLineEdit* field, const QString& text) {
  field->selectAll();
  QTest::keyClicks(field, text);
}

int menuIndexOf(CommonFlagProvider* flags, qint64 typeId) {
  for (int i = 0; i < flags->cacheMenu().size(); ++i) {
    // Comparing as Json lets an entry without an id count as null, which equals no number. With
    // ids 3, 7 and 9, typeId 7 gives 1.
    if (flags->cacheMenu()[i]->value("id", Json()) == Json(typeId)) return i;
  }
  return -1;
}

bool setUpCurrentDevice(AppRoot& root, const QString& model, const QString& imei) {
  DeviceItemPtr device = ConfigPageFixture::deviceOf(model);
  // Leaving here keeps the current device and the command store as they were when the model is
  // unknown.
  if (!device) return false;
  device->name = model;
  device->imei = imei;
  root.get<CurrentDeviceProvider>()->setCurrentDevice(device);
  ConfigManager& store = ConfigManager::instance();
  await(store.setCurrentDeviceModel(model));
  store.setCurrentDeviceImei(imei);
  return true;
}

QStringList storedConfigCommands(const QString& path) {
  QStringList texts;
  // Content that does not parse to an array gives an empty list, the same result as a store
  // without configuration commands.
  const Json list = json::parse(readFile(path));
  if (!list.is_array()) return texts;
  for (const Json& command : list) {
    if (command.value("isConfigCommand", false) == true) texts << json::stringOr(command, "command");
  }
  return texts;
}

namespace {
// The status page's item of that code, or nullptr.
QWidget* statusItem(QWidget* page, const QString& code) {
  for (QWidget* item : page->findChildren<QWidget*>(QStringLiteral("infoItem"))) {
    if (item->property("code").toString() == code) return item;
  }
  return nullptr;
}

// The value of an item is a label, or a widget that holds one.
QLabel* valueLabelOf(QWidget* item) {
  QWidget* value = item->findChild<QWidget*>(QStringLiteral("value"));
  auto* label = qobject_cast<QLabel*>(value);
  // A missing value widget ends here as nullptr, since the search inside it would need a widget.
  return label || !value ? label : value->findChild<QLabel*>();
}

// done, or a warning naming the step of the walk's set-up that failed.
bool walkStep(bool done, const char* step) {
  // Handing done back lets the callers chain steps with && and ||, which stop at the first
  // failure, so one warning names the step that broke.
  if (!done) qWarning("device panel walk: %s", step);
  return done;
}
}  // namespace

QLabel* statusValueLabel(QWidget* page, const QString& code) {
  QWidget* item = statusItem(page, code);
  return item ? valueLabelOf(item) : nullptr;
}

QString statusValueShown(QWidget* page, const QString& code) {
  QWidget* item = statusItem(page, code);
  if (!item) return QStringLiteral("<none>");
  QLabel* label = valueLabelOf(item);
  return label ? label->text() : QString();
}

DevicePanelWalk::DevicePanelWalk(int groupReadMs) : m_groupReadMs(groupReadMs), m_startup(services()) {}

DevicePanelWalk::~DevicePanelWalk() = default;

bool DevicePanelWalk::startWalk(const QString& simulatorModel, const QString& model, const QString& imei) {
  clock_source::setTimeScale(0.1);
  m_root = startLoggedIn(m_startup, m_server);
  // app() looks inside the main window, so it is asked only once the start-up has given a root.
  if (!walkStep(m_root && app(), "the start-up or the login failed")) return false;
  m_links = std::make_unique<SimulatedLinks>(simulatorModel);
  if (!walkStep(m_links->start(), "the simulator did not start") ||
      !walkStep(m_links->setUpSerial(), "the serial link was not set up") ||
      !walkStep(setUpCurrentDevice(*m_root, model, imei), "the fixture lacks the model")) {
    return false;
  }
  flags()->setIsNeedRefreshInfo(false);
  MainWindow::instance()->resize(1400, 900);
  return true;
}

bool DevicePanelWalk::openPanel() {
  app()->navigator()->pushNamed(QStringLiteral("/device"));
  // The waits run one after another, each with its own limit, so a panel that is slow at each step
  // can take up to 35 seconds (5 + 10 + 15 + 5) before this returns.
  return walkStep(QTest::qWaitFor([this] { return panel() && panel()->sidebar(); }, 5000),
                  "the device panel did not show its sidebar") &&
         walkStep(QTest::qWaitFor([this] { return flags()->isMenuLoadCompleted(); }, 10000),
                  "the panel's menu did not load") &&
         walkStep(QTest::qWaitFor([this] { return sim().received().contains("*QS,CHECK#"); }, 15000),
                  "the status page sent no CHECK") &&
         walkStep(QTest::qWaitFor([this] { return !shownRows(panel()->sidebar()).isEmpty(); }, 5000),
                  "the sidebar shows no rows");
}

// links() and sim() dereference m_links, so they may be used only between a successful start of
// the links in startWalk and this call.
void DevicePanelWalk::endWalk() { m_links.reset(); }

MyApp* DevicePanelWalk::app() const { return MainWindow::instance()->findChild<MyApp*>(); }

DevicePanelPage* DevicePanelWalk::panel() const {
  return qobject_cast<DevicePanelPage*>(app()->navigator()->currentPage());
}

CommonFlagProvider* DevicePanelWalk::flags() const { return m_root->get<CommonFlagProvider>(); }

DeviceSimulatorProcess& DevicePanelWalk::sim() const { return m_links->sim(); }

// The null check comes first because showGroup passes whatever its cast gave. The sidebar is read
// through panel(), so the device panel must be the navigator's current page.
bool DevicePanelWalk::settled(BaseConfigPage* page) const {
  return page && page->form() && !page->isShowingLoading() && !flags()->isQuerying() &&
         !panel()->sidebar()->state().isBlocked();
}

BaseConfigPage* DevicePanelWalk::showGroup(qint64 typeId) {
  const int index = menuIndexOf(flags(), typeId);
  // The tap waits until the sidebar is no longer blocked by an earlier selection; after 5 seconds
  // the group counts as not shown.
  if (!QTest::qWaitFor([&] { return !panel()->sidebar()->state().isBlocked(); }, 5000)) return nullptr;
  QWidget* row = nullptr;
  for (QWidget* candidate : shownRows(panel()->sidebar())) {
    // Rows are matched by their index property, not by their place in the list, because shownRows
    // leaves hidden rows out: with row 1 hidden, the row of menu index 2 is second in the list.
    if (candidate->property("index").toInt() == index) row = candidate;
  }
  if (!row) return nullptr;
  QTest::mouseClick(row, Qt::LeftButton);
  BaseConfigPage* page = nullptr;
  const bool read = QTest::qWaitFor(
      [&] {
        // The content is looked up anew on each poll, as the tap may replace the page. The id
        // check keeps the former group's page from passing for the new one.
        page = qobject_cast<BaseConfigPage*>(panel()->content());
        return page && page->state()->id() == typeId && flags()->cachedPageValues().contains(typeId) && settled(page);
      },
      m_groupReadMs);
  // After a timeout page may still point to a page that has not finished reading, so the wait's
  // result decides what is returned.
  return read ? page : nullptr;
}

}  // namespace testsupport
