#pragma once
#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QString>

#include "core/api/models/instruction_detail_vo.h"
#include "core/api/models/instruction_type_res.h"
#include "core/app/common_flag_provider.h"
#include "core/config/config_file_commands.h"
#include "core/config/configuration_file.h"
#include "core/link/device_item.h"

class ConfigFileManager;
class CoreUi;
class CurrentDeviceProvider;
class DeviceModelApiService;
class DeviceModelListApiService;
class InstructionDetailApiService;
class InstructionTypeApiService;
class LanguageProvider;
class UserFileListApiService;

// What the configuration-file editor holds: the file in configuration-file mode, the menu of the instruction types
// its model uses, the selected entry, the save and the question before leaving.
class ConfigurationModPageState : public QObject {
  Q_OBJECT
 public:
  struct Services {
    CurrentDeviceProvider* devices = nullptr;
    CommonFlagProvider* flags = nullptr;
    LanguageProvider* language = nullptr;
    // The process's configuration files.
    ConfigFileManager* configFiles = nullptr;
    // The server's catalogue of the menu and the user's cloud files.
    InstructionTypeApiService* instructionTypes = nullptr;
    InstructionDetailApiService* instructionDetails = nullptr;
    UserFileListApiService* userFiles = nullptr;
    DeviceModelListApiService* modelListApi = nullptr;
    DeviceModelApiService* modelApi = nullptr;
    // The window's screen, which shows the toasts.
    CoreUi* ui = nullptr;
  };
  ConfigurationModPageState(Services services, ConfigurationFilePtr file, QObject* parent = nullptr);

  const ConfigurationFilePtr& file() const { return m_file; }
  int selectedIndex() const { return _selectedIndex; }
  const CommonFlagProvider::MenuRows& menuItems() const { return _menuItems; }
  bool menuReady() const { return m_menuReady; }
  // The file's configuration commands that no form of the menu shows (config_file_commands): kept in the file
  // and sent by an apply all the same, so the editor names them. Read when the menu is built and again by
  // readUnshownCommands.
  const CommandList& unshownCommands() const { return m_unshown; }
  // The file's custom commands that set an instruction a form shows: an apply sends them after the form's
  // commands, so the device ends at their values, and the editor names them too.
  const CommandList& customOverrides() const { return m_customOverrides; }
  // Reads the file's commands again (after a save); changed() when either list differs.
  void readUnshownCommands();

  // The menu of a model: a "gui_config" header, the used types with a positive sort ascending, then the used types
  // without a sort (-1) in server order, a "gui_custom" header and the custom-command item. Type ids of
  // instructions that are not decimal numbers are skipped (logged).
  static CommonFlagProvider::MenuRows buildMenu(const QList<InstructionTypeRes>& types,
                                                const QList<InstructionDetailVO>& instructions);

  // Puts the file into configuration-file mode, makes the file's model the current device (when the server knows
  // it) and builds the menu (the device panel's built-in menu when the server gives none).
  QCoro::Task<void> _searchMenuInfo();
  // The current device for the file's model (code compared ignoring case); null when there is none.
  static QCoro::Task<DeviceItemPtr> configFileToDeviceItem(ConfigurationFile file, LanguageProvider* language,
                                                           Services services);

  // The sidebar's choice: index i alone is selected.
  void select(int index);
  // The entry the content area shows: the first selected item; with none, the first "config" item is selected
  // first. nullptr when there is no item to show.
  CommonFlagProvider::MenuRow shownEntry();
  static bool isCustomEntry(const Json& row);

  // The save when no configuration page is on show (the custom-command page): the file is published; a cloud
  // file is sent with its own name as alias, so it keeps that name.
  QCoro::Task<void> publish();
  // Whether leaving must ask first: a new file always, a configuration file when its commands differ from its
  // origin's. Another business type leaves at once and drops the file's paths.
  bool leaveNeedsQuestion();
  // The confirmed leave: the file forgets its paths and its newness.
  void discardFile();

 signals:
  void changed();

 private:
  Services m_services;
  ConfigurationFilePtr m_file;
  int _selectedIndex = 1;
  CommonFlagProvider::MenuRows _menuItems;
  bool m_menuReady = false;
  // Every instruction of the model, by type, of the types the menu shows.
  config_file_commands::InstructionsByType m_shownInstructions;
  CommandList m_unshown;
  CommandList m_customOverrides;
};
