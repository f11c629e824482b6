#pragma once
#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QPointer>
#include <optional>

#include "core/api/models/instruction_detail_vo.h"
#include "core/api/models/instruction_type_res.h"
#include "core/app/common_flag_provider.h"

class ConfigManager;
struct AppServices;
class CurrentDeviceProvider;
class InstructionDetailApiService;
class InstructionTypeApiService;

// The device panel without its window: the rail index, the configuration menu built from the server's
// instruction types, the selected row and what the content area shows for it.
//
// Menu builds may overlap (the first frame's and a language change's, or two language changes): only the
// build started last stores its menu, so a slow earlier build never brings back an older language.
class DevicePanelPageState : public QObject {
  Q_OBJECT
 public:
  enum class Content { deviceInfo, customCommand, configPage };

  DevicePanelPageState(const AppServices& services, int initialNavIndex, QObject* parent = nullptr);

  // The menu of a model: the header "gui_config", the used types of positive sort (ascending), then those of
  // sort -1 (in the server's order), the header "gui_custom" and the custom-command row. Instruction type ids
  // that are not decimal integers are skipped.
  static CommonFlagProvider::MenuRows buildMenu(const QList<InstructionTypeRes>& types,
                                                const QList<InstructionDetailVO>& instructions);

  int primaryNavIndex() const { return m_primaryNavIndex; }
  void setPrimaryNavIndex(int index);
  bool isPrimaryNavHidden() const { return m_isPrimaryNavHidden; }
  void setIsPrimaryNavHidden(bool hidden);
  // At rail index 1 the file list may hide the rail.
  bool isRailShown() const { return !(m_primaryNavIndex == 1 && m_isPrimaryNavHidden); }

  const CommonFlagProvider::MenuRows& menuItems() const { return m_menuItems; }
  int selectedMenuIndex() const { return m_selectedMenuIndex; }
  // How many selections there have been: the content shows its row's page afresh for each, the row already
  // shown included (Save as empties the stored configuration and reads every row again).
  quint64 selections() const { return m_selections; }

  // After the first frame: completes the menu for the current device (or file mode) and syncs the device's
  // command stores.
  QCoro::Task<void> start();
  // Builds the current device's menu and stores it in CommonFlagProvider; nothing without a device. False when
  // nothing was stored (no device, or a build started later owns the menu).
  QCoro::Task<bool> setMenu();
  // Takes the stored menu as the page's list.
  void _searchMenuInfo();
  // The sidebar chose the row at index (-1: none).
  void select(int index);
  // The language changed on the page: a new menu build, not awaited.
  void languageChanged();

  // What the content area shows at rail index 0, and for a configuration page its title and type id.
  Content content() const;
  QString contentTitle() const;
  std::optional<qint64> contentId() const;

 signals:
  void changed();

 private:
  CommonFlagProvider::MenuRow firstSelectedItem() const;

  ConfigManager& m_store;
  InstructionTypeApiService& m_typesApi;
  InstructionDetailApiService& m_detailsApi;
  CommonFlagProvider* m_flags;
  CurrentDeviceProvider* m_devices;
  int m_primaryNavIndex;
  bool m_isPrimaryNavHidden = false;
  CommonFlagProvider::MenuRows m_menuItems;
  int m_selectedMenuIndex = 0;
  quint64 m_selections = 0;
  quint64 m_lastMenuBuild = 0;
};
