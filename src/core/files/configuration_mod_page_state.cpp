/*
 * Holds the editor's state for one configuration file: a sidebar menu built from the server's
 * catalogue, and the file's commands that the menu's forms do not settle. _searchMenuInfo has to
 * run first, because it fills _menuItems and m_shownInstructions, on which select, shownEntry and
 * readUnshownCommands work. Menu rows are shared Json objects, so a selection is written into the
 * row itself and whoever holds that row sees it. The file that a save or a leave acts on is the
 * device state's when there is one, else m_file.
 */
#include "core/files/configuration_mod_page_state.h"

#include <QPointer>
#include <algorithm>
#include <memory>

#include "core/api/language_provider.h"
#include "core/api/view_models/device_model_list_view_model.h"
#include "core/api/view_models/device_model_view_model.h"
#include "core/api/view_models/instruction_detail_view_model.h"
#include "core/api/view_models/instruction_type_view_model.h"
#include "core/app/diagnostics.h"
#include "core/config/config_file_manager.h"
#include "core/config/config_file_publisher.h"
#include "core/config/config_form_values.h"
#include "core/config/current_device_provider.h"
#include "core/connection/device_item_rule.h"
#include "core/device/device_panel_models.h"

namespace {
CommonFlagProvider::MenuRow header(const char* title) {
  return std::make_shared<Json>(Json{{"type", "header"}, {"title", title}});
}

CommonFlagProvider::MenuRow typeItem(const InstructionTypeRes& type) {
  Json row = Json::object();
  row["type"] = "item";
  row["id"] = *type.id;
  row["title"] = type.name.value_or(QStringLiteral("unknown_type")).toStdString();
  row["isSelected"] = false;
  row["group"] = "config";
  row["iconUrl"] = type.iconUrl.value_or(QString()).toStdString();
  return std::make_shared<Json>(std::move(row));
}

}  // namespace

ConfigurationModPageState::ConfigurationModPageState(Services services, ConfigurationFilePtr file, QObject* parent)
    : QObject(parent), m_services(services), m_file(std::move(file)) {}

// Collects the type ids the instructions use, then keeps the types among them. With used ids 3 and
// 5 and types 5 (sort 2), 3 (sort 1) and 9 (sort 1), the rows are header, 3, 5, header, custom
// command. A used type whose sort is 0 or below -1 lands in neither list and gets no row. Without
// instructions the two headers and the custom item remain.
CommonFlagProvider::MenuRows ConfigurationModPageState::buildMenu(const QList<InstructionTypeRes>& types,
                                                                  const QList<InstructionDetailVO>& instructions) {
  QList<qint64> used;
  for (const InstructionDetailVO& instruction : instructions) {
    if (!instruction.typeId) continue;
    bool number = false;
    const qint64 id = instruction.typeId->toLongLong(&number);
    if (!number) {
      diag(QStringLiteral("Instruction type id is not a number, skipped: ") + *instruction.typeId);
      continue;
    }
    if (!used.contains(id)) used << id;
  }
  QList<InstructionTypeRes> sorted;
  QList<InstructionTypeRes> unsorted;
  for (const InstructionTypeRes& type : types) {
    if (!type.id || !used.contains(*type.id)) continue;
    if (type.sort > 0) sorted << type;
    if (type.sort == -1) unsorted << type;
  }
  // Stable, so types with the same sort number keep the server's order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const InstructionTypeRes& a, const InstructionTypeRes& b) { return a.sort < b.sort; });
  CommonFlagProvider::MenuRows menu{header("gui_config")};
  for (const InstructionTypeRes& type : std::as_const(sorted)) menu << typeItem(type);
  for (const InstructionTypeRes& type : std::as_const(unsorted)) menu << typeItem(type);
  menu << header("gui_custom");
  menu << std::make_shared<Json>(Json{{"type", "item"},
                                      {"title", "gui_customCommand"},
                                      {"isSelected", false},
                                      {"group", "custom"},
                                      {"iconUrl", "assets/icon_svg_diy.svg"}});
  return menu;
}

// The catalogue's types, the instructions of the file's model and the model itself are fetched one
// after another. This object can be deleted during a wait, so self is tested after each one before
// a member is touched.
QCoro::Task<void> ConfigurationModPageState::_searchMenuInfo() {
  QPointer<ConfigurationModPageState> self(this);
  auto types = std::make_unique<InstructionTypeViewModel>(*m_services.instructionTypes);
  co_await types->fetchAllInstructionTypes();
  if (!self) co_return;
  if (CurrentDeviceProvider* devices = m_services.devices) {
    devices->setIsConfigFileMode(true);
    devices->setConfigFile(m_file);
  }
  auto detail = std::make_unique<InstructionDetailViewModel>(*m_services.instructionDetails);
  co_await detail->fetchInstructionDetail(m_file->modelCode);
  if (!self) co_return;
  // The configuration page loads the current device's model when it is built: the file's model must be in place
  // before the menu lets a page be built, or the page would show another model's form or none.
  const DeviceItemPtr item = co_await configFileToDeviceItem(*m_file, m_services.language, m_services);
  if (!self) co_return;
  if (item && m_services.devices) m_services.devices->setCurrentDevice(item);
  // Both answers are needed: buildMenu keeps only types that an instruction uses, so either half
  // alone would leave nothing but the custom entry.
  const bool answered = types->instructionTypesResponse().status == ApiStatus::success &&
                        detail->instructionDetailResponse().status == ApiStatus::success;
  if (answered) {
    const CommonFlagProvider::MenuRows menu = buildMenu(types->types(), detail->instructions());
    if (m_services.flags) {
      m_services.flags->setCacheMenu(menu);
      _menuItems = m_services.flags->cacheMenu();
    } else {
      _menuItems = menu;
    }
  } else {
    const QString why = types->instructionTypesResponse().message.value_or(
        detail->instructionDetailResponse().message.value_or(QStringLiteral("no answer")));
    diag(QStringLiteral("Failed to get menu information: ") + why);
    _menuItems.clear();
    // The rows are copied, because select and shownEntry write "isSelected" into them and would
    // otherwise mark the rows allMenuItems handed out.
    for (const CommonFlagProvider::MenuRow& row : DevicePanelModels::allMenuItems())
      _menuItems << std::make_shared<Json>(*row);
  }
  // Derived from the final _menuItems, built-in menu included, and needed by readUnshownCommands
  // just below.
  m_shownInstructions = config_form_values::byType(detail->instructions(), config_form_values::menuTypeIds(_menuItems));
  m_menuReady = true;
  readUnshownCommands();
  emit changed();
}

// Compares the file's two command lists with the instructions the forms show. An empty path reads
// nothing and so yields two empty lists, which clears what an earlier read found.
void ConfigurationModPageState::readUnshownCommands() {
  const ConfigurationFilePtr file =
      m_services.devices && m_services.devices->configFile() ? m_services.devices->configFile() : m_file;
  const QString path = file ? file->path : QString();
  QString error;
  const std::optional<CommandList> commands =
      path.isEmpty() ? std::nullopt : m_services.configFiles->loadConfigCommands(path, &error);
  if (!error.isEmpty()) diag(QStringLiteral("Configuration commands not read: ") + error);
  const CommandList unshown =
      commands ? config_file_commands::readCommands(*commands, m_shownInstructions).unshown : CommandList();
  CommandList overrides;
  const config_file_commands::InstructionIndex shown(m_shownInstructions);
  for (const CommandConfig& command :
       path.isEmpty() ? CommandList() : m_services.configFiles->loadCustomCommands(path)) {
    if (shown.instructionOf(command)) overrides << command;
  }
  // Order counts, and only name and command text are compared. The size test must come first: this
  // form of std::equal reads b for as many elements as a has.
  const auto sameTexts = [](const CommandList& a, const CommandList& b) {
    return a.size() == b.size() &&
           std::equal(a.cbegin(), a.cend(), b.cbegin(), [](const CommandConfig& x, const CommandConfig& y) {
             return x.name == y.name && x.command == y.command;
           });
  };
  // Nothing new ends here, so a save that changes neither list repeats no log lines and emits no
  // signal.
  if (sameTexts(unshown, m_unshown) && sameTexts(overrides, m_customOverrides)) return;
  m_unshown = unshown;
  m_customOverrides = overrides;
  for (const CommandConfig& command : std::as_const(m_unshown))
    diag(QStringLiteral("Kept in the file, not shown in the form: ") + command.name + QStringLiteral(" = ") +
         command.command);
  for (const CommandConfig& command : std::as_const(m_customOverrides))
    diag(QStringLiteral("Custom command sent after the form's: ") + command.name + QStringLiteral(" = ") +
         command.command);
  emit changed();
}

// Finds the model's id by its code in the model list, then fetches that model by id and builds the
// item from it. An empty code, no match, a match without an id or a failed reply each end in a
// null item. The language provider is held by QPointer because it may be deleted during the two
// waits.
QCoro::Task<DeviceItemPtr> ConfigurationModPageState::configFileToDeviceItem(ConfigurationFile file,
                                                                             LanguageProvider* language,
                                                                             Services services) {
  QPointer<LanguageProvider> texts(language);
  if (file.modelCode.isEmpty()) co_return DeviceItemPtr();
  auto list = std::make_unique<DeviceModelListViewModel>(*services.modelListApi);
  co_await list->fetchModelList();
  const QList<DeviceModel> models = list->models();
  const auto match = std::find_if(models.begin(), models.end(), [&file](const DeviceModel& model) {
    return model.modelCode && model.modelCode->compare(file.modelCode, Qt::CaseInsensitive) == 0;
  });
  if (match == models.end() || !match->id) co_return DeviceItemPtr();
  auto detail = std::make_unique<DeviceModelViewModel>(*services.modelApi);
  co_await detail->fetchModel(*match->id);
  const ApiResponse<ModelResponse>& reply = detail->modelResponse();
  if (reply.status != ApiStatus::success || !reply.data) co_return DeviceItemPtr();
  const DeviceItemRule rule(DeviceItemRule::fileEditor(),
                            [texts](const QString& key) { return translateOrKey(texts, key); });
  co_return rule.build(reply.data->data);
}

// The index counts headers too: behind the first header, index 1 is the first item. An index that
// names a header or no row leaves every item unselected, and shownEntry then falls back to its
// default.
void ConfigurationModPageState::select(int index) {
  _selectedIndex = index;
  for (int i = 0; i < _menuItems.size(); ++i) {
    Json& row = *_menuItems[i];
    if (row.value("type", "") == "item") row["isSelected"] = i == index;
  }
  emit changed();
}

bool ConfigurationModPageState::isCustomEntry(const Json& row) {
  return row.value("title", "") == "gui_customCommand" || row.value("group", "") == "custom";
}

CommonFlagProvider::MenuRow ConfigurationModPageState::shownEntry() {
  for (const CommonFlagProvider::MenuRow& row : std::as_const(_menuItems)) {
    if (row->value("type", "") == "item" && row->value("isSelected", false)) return row;
  }
  for (int i = 0; i < _menuItems.size(); ++i) {
    const Json& row = *_menuItems[i];
    // The custom entry never becomes the default; with no "config" item the result is null until
    // select chooses the custom one.
    if (row.value("type", "") == "item" && row.value("group", "") == "config") {
      // Marked without a redraw of its own: the caller is drawing.
      for (int j = 0; j < _menuItems.size(); ++j) {
        if (_menuItems[j]->value("type", "") == "item") (*_menuItems[j])["isSelected"] = j == i;
      }
      _selectedIndex = i;
      return _menuItems[i];
    }
  }
  return nullptr;
}

QCoro::Task<void> ConfigurationModPageState::publish() {
  // The publisher finishes the device state's file; a cloud file goes back under the name it is listed with.
  const ConfigurationFilePtr file =
      m_services.devices && m_services.devices->configFile() ? m_services.devices->configFile() : m_file;
  // Named, not a conditional's temporary inside the co_await: GCC 12 destroys that temporary twice.
  const QString alias = file ? file->name : QString();
  // The temporary publisher lives in the coroutine's frame until the whole co_await expression has
  // ended, so it outlasts its own publish.
  co_await ConfigFilePublisher(*m_services.configFiles, *m_services.userFiles, m_services.devices, m_services.flags,
                               m_services.language, m_services.ui)
      .publish(alias);
}

// More than a query: for a file of another business type, neither new nor with unwritten edits, it
// also calls discardFile. The comparison is made first, while the file still has the paths that
// discardFile clears.
bool ConfigurationModPageState::leaveNeedsQuestion() {
  const ConfigurationFilePtr file =
      m_services.devices && m_services.devices->configFile() ? m_services.devices->configFile() : m_file;
  const bool changed = m_services.configFiles->workingCopyChanged(*file);
  // An edit the working copy could not take is lost by leaving, whatever the file.
  if (file->isNew || !file->unwrittenEdits.isEmpty()) return true;
  if (file->businessType == 7) return changed;
  discardFile();
  return false;
}

// Changes the shared file object in place, so its other holders see the empty paths as well;
// nothing is removed from disk. The file must not be null here or in leaveNeedsQuestion.
void ConfigurationModPageState::discardFile() {
  const ConfigurationFilePtr file =
      m_services.devices && m_services.devices->configFile() ? m_services.devices->configFile() : m_file;
  file->isNew = false;
  file->originFilePath.clear();
  file->path.clear();
}
