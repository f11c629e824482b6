/*
 * Keeps the menu of the device panel and derives from its selected row which content the page
 * shows. start() has setMenu() fetch the instruction types and the current device's instructions,
 * and buildMenu() turns them into rows that go into the shared flag provider; _searchMenuInfo()
 * then takes them over as the page's own. Until then the page works with the fallback rows. The
 * selection lives in the rows themselves, as "isSelected", so content(), contentTitle() and
 * contentId() all start from firstSelectedItem().
 */
#include "core/device/device_panel_page_state.h"

#include <QSet>
#include <algorithm>

#include "core/api/view_models/instruction_detail_view_model.h"
#include "core/api/view_models/instruction_type_view_model.h"
#include "core/app/app_root.h"
#include "core/app/app_services.h"
#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/device/device_panel_models.h"

namespace {
const QString kCustomCommand = QStringLiteral("gui_customCommand");

// A null row or one without a type counts as no item, so callers may dereference the row after
// this check.
bool isItem(const CommonFlagProvider::MenuRow& row) { return row && row->value("type", "") == "item"; }

// Needs type.id to be set, since it is dereferenced unchecked; buildMenu() drops types without
// one. A missing icon becomes JSON null.
CommonFlagProvider::MenuRow typeRow(const InstructionTypeRes& type) {
  Json row = Json::object();
  row["type"] = "item";
  row["id"] = *type.id;
  row["title"] = json::toStd(type.name.value_or(QStringLiteral("unknown_type")));
  row["isSelected"] = false;
  row["group"] = "config";
  row["iconUrl"] = type.iconUrl ? Json(json::toStd(*type.iconUrl)) : Json();
  return std::make_shared<Json>(std::move(row));
}
}  // namespace

DevicePanelPageState::DevicePanelPageState(const AppServices& services, int initialNavIndex, QObject* parent)
    : QObject(parent),
      m_store(*services.config),
      m_typesApi(*services.instructionTypeApi),
      m_detailsApi(*services.instructionDetailApi),
      m_flags(services.root->get<CommonFlagProvider>()),
      m_devices(services.root->get<CurrentDeviceProvider>()),
      m_primaryNavIndex(initialNavIndex),
      m_menuItems(DevicePanelModels::allMenuItems()) {
  // The fallback rows are shared and outlive the page, so a selection made earlier would still be
  // set here. Clearing it makes a new page begin with the device information.
  for (const auto& row : m_menuItems) {
    if (isItem(row)) (*row)["isSelected"] = false;
  }
}

// Keeps the types that at least one instruction refers to: positive sort values ascending, then
// those with -1. Used types with sort 3, -1, 0 and 1 come out as 1, 3, -1; the 0 is dropped.
CommonFlagProvider::MenuRows DevicePanelPageState::buildMenu(const QList<InstructionTypeRes>& types,
                                                             const QList<InstructionDetailVO>& instructions) {
  QSet<qint64> used;
  for (const InstructionDetailVO& instruction : instructions) {
    if (!instruction.typeId) continue;
    bool ok = false;
    const qint64 id = instruction.typeId->toLongLong(&ok, 10);
    // A typeId that is no decimal number is skipped; without the check it would count as id 0.
    if (ok) used.insert(id);
  }
  QList<InstructionTypeRes> ranked;
  QList<InstructionTypeRes> unranked;
  for (const InstructionTypeRes& type : types) {
    if (!type.id || !used.contains(*type.id)) continue;
    if (type.sort > 0) ranked << type;
    if (type.sort == -1) unranked << type;
  }
  // Stable, so types with equal sort values stay in the order they were received.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const InstructionTypeRes& a, const InstructionTypeRes& b) { return a.sort < b.sort; });

  CommonFlagProvider::MenuRows menu;
  menu << std::make_shared<Json>(Json{{"type", "header"}, {"title", "gui_config"}});
  for (const InstructionTypeRes& type : ranked + unranked) menu << typeRow(type);
  menu << std::make_shared<Json>(Json{{"type", "header"}, {"title", "gui_custom"}});
  menu << std::make_shared<Json>(Json{{"type", "item"},
                                      {"title", json::toStd(kCustomCommand)},
                                      {"isSelected", false},
                                      {"group", "custom"},
                                      {"iconUrl", "assets/icon_svg_diy.svg"}});
  return menu;
}

void DevicePanelPageState::setPrimaryNavIndex(int index) {
  if (m_primaryNavIndex == index) return;
  m_primaryNavIndex = index;
  emit changed();
}

void DevicePanelPageState::setIsPrimaryNavHidden(bool hidden) {
  if (m_isPrimaryNavHidden == hidden) return;
  m_isPrimaryNavHidden = hidden;
  emit changed();
}

QCoro::Task<void> DevicePanelPageState::start() {
  const QPointer<DevicePanelPageState> self(this);
  // In this mode the menu counts as loaded even when no device is selected and the function
  // returns just below.
  if (m_devices->isConfigFileMode()) {
    m_flags->setIsMenuLoadCompleted(true);
    emit changed();
  }
  if (!m_devices->currentDevice()) co_return;
  // A language change meanwhile starts a build of its own; this one then stores nothing. The page must take a
  // built menu all the same, so it builds again (in the language now chosen).
  bool stored = co_await setMenu();
  while (self && !stored && m_devices->currentDevice()) stored = co_await setMenu();
  if (!self) co_return;
  _searchMenuInfo();
  m_flags->setIsMenuLoadCompleted(true);
  emit changed();
  // Asked again because the device may have gone while the instructions were being fetched.
  if (!m_devices->currentDevice()) {
    consoleLine(QStringLiteral("DevicePanelPage: No device currently selected"));
    co_return;
  }
  co_await m_devices->syncDeviceToConfigManager(m_store);
  consoleLine(QStringLiteral("DevicePanelPage: Current device has been synchronized to ConfigManager"));
}

QCoro::Task<bool> DevicePanelPageState::setMenu() {
  const QPointer<DevicePanelPageState> self(this);
  // Each build takes its own number: if build 2 starts while build 1 waits, build 1 finds 2 in
  // m_lastMenuBuild and returns false without storing.
  const quint64 build = ++m_lastMenuBuild;
  InstructionTypeViewModel types(m_typesApi);
  co_await types.fetchAllInstructionTypes();
  if (!self) co_return false;
  // Read after the first wait, so a device chosen during it is the one whose instructions are
  // fetched.
  const DeviceItemPtr device = m_devices->currentDevice();
  if (!device) co_return false;
  InstructionDetailViewModel details(m_detailsApi);
  co_await details.fetchInstructionDetail(device->modelCode);
  // A build started later owns the menu now: its language is the one on screen.
  if (!self || build != m_lastMenuBuild) co_return false;
  m_flags->setCacheMenu(buildMenu(types.types(), details.instructions()));
  emit changed();
  co_return true;
}

void DevicePanelPageState::_searchMenuInfo() {
  m_menuItems = m_flags->cacheMenu();
  emit changed();
}

// The index counts headers too. One that points at a header or outside the list leaves no item
// selected, and content() falls back to the device information.
void DevicePanelPageState::select(int index) {
  m_selectedMenuIndex = index;
  ++m_selections;
  for (int i = 0; i < m_menuItems.size(); ++i) {
    if (isItem(m_menuItems[i])) (*m_menuItems[i])["isSelected"] = (i == index);
  }
  emit changed();
}

// The result is dropped here; a start() still waiting on an older build gets false from it and
// builds again.
void DevicePanelPageState::languageChanged() { detachTask(this, "DevicePanelPageState::setMenu", setMenu()); }

CommonFlagProvider::MenuRow DevicePanelPageState::firstSelectedItem() const {
  for (const auto& row : m_menuItems) {
    if (isItem(row) && row->value("isSelected", false) == true) return row;
  }
  return nullptr;
}

DevicePanelPageState::Content DevicePanelPageState::content() const {
  const CommonFlagProvider::MenuRow row = firstSelectedItem();
  if (!row) return Content::deviceInfo;
  // The title is tested before the group, so this row opens the custom-command page whatever its
  // group is.
  if (json::stringOr(*row, "title") == kCustomCommand) return Content::customCommand;
  const QString group = json::stringOr(*row, "group");
  // The fallback table's custom row ("diy") is the custom-command page too.
  if (group == QLatin1String("custom") || group == QLatin1String("diy")) return Content::customCommand;
  if (group != QLatin1String("config")) return Content::deviceInfo;
  return Content::configPage;
}

QString DevicePanelPageState::contentTitle() const {
  const CommonFlagProvider::MenuRow row = firstSelectedItem();
  return row ? json::stringOr(*row, "title") : QString();
}

std::optional<qint64> DevicePanelPageState::contentId() const {
  const CommonFlagProvider::MenuRow row = firstSelectedItem();
  // Fallback rows and the custom row carry no id and give none; rows made by typeRow() have one.
  if (!row || !row->contains("id") || !(*row)["id"].is_number_integer()) return std::nullopt;
  return (*row)["id"].get<qint64>();
}
