#pragma once
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "core/api/models/instruction_detail_vo.h"
#include "core/app/common_flag_provider.h"
#include "core/config/command_config.h"
#include "core/link/device_item.h"
#include "core/runner/command_item.h"
#include "core/runner/command_run.h"

class CommandProgressDialogManager;
class CommunicationManager;
class ConfigManager;
class InstructionDetailApiService;
class CoreUi;
class CurrentDeviceProvider;
class LanguageProvider;
struct AppServices;

// The device panel's sidebar without its window: its width and the drag that sets it, the menu it shows, the
// selection with its 500 ms lock and the question before a changed page is left, the run that selects every
// configuration row in turn (Save as waits for it) and the apply step after an import.
class LeftSidebarState : public QObject {
  Q_OBJECT
 public:
  enum class WidthClass { collapsed, narrow, wide };
  // The question before a changed configuration page is left: true to go on.
  using DiscardQuestion = std::function<QCoro::Task<bool>()>;

  static constexpr double kCollapsedWidth = 10;
  static constexpr double kNarrowMin = 64;
  static constexpr double kNarrowMax = 140;
  static constexpr double kWideMax = 280;
  // Named durations (scaled by clock_source in tests).
  static constexpr int kSelectionLockMs = 500;
  static constexpr int kItemCompletionWaitMs = 10000;

  // navIndex 0: the device panel's sidebar; 1: the file editor's (title and menu only, always the wide rows).
  LeftSidebarState(const AppServices& services, int navIndex, std::function<void(int)> onSelect,
                   DiscardQuestion askDiscard, QObject* parent = nullptr);

  // The width a drag that reached x (start width + pointer offset) gives.
  static double widthForDrag(double x);
  static WidthClass widthClassOf(double width);

  int navIndex() const { return m_navIndex; }
  double sidebarWidth() const { return m_sidebarWidth; }
  // The file editor's form keeps the wide rows at any width.
  WidthClass widthClass() const { return m_navIndex == 1 ? WidthClass::wide : widthClassOf(m_sidebarWidth); }
  bool isDragging() const { return m_isDragging; }
  void dragStart(double globalX);
  void dragUpdate(double globalX);
  void dragEnd();
  // The collapsed sidebar's expand tab.
  void expand();

  const CommonFlagProvider::MenuRows& menuItems() const { return m_menuItems; }
  void _searchMenuInfo();
  DeviceItemPtr currentDevice() const { return m_currentDevice; }
  int selectedIndex() const { return m_selectedIndex; }
  // The host passes its selection back after each one.
  void setSelectedIndex(int index);

  bool isSelectionLocked() const { return m_isSelectionLocked; }
  bool isSelectingAll() const { return m_isSelectingAll; }
  // Rows, the header and the blocked actions take no taps while a selection settles or a page queries.
  bool isBlocked() const;

  // The device header: every item row deselected, then onSelect(-1). Ignored while blocked.
  void tapHeader();
  // A row tap: asks first when a changed page would be left.
  QCoro::Task<void> tapRow(int index);
  void selectConfigItem(int index);
  void _handleConfigSelection(int index);
  bool _checkConfigChanges() const;
  // Selects every configuration row in turn, each until its page signals completion or 10 s have passed. A device the
  // link does not know (since it came back) is asked who it is first; one that does not name the model is not read,
  // and its store is left as it was. A page whose read did not take place (the link busy, the device not identified
  // or changed, a failure) ends the run there: the store gets back what it held before and the result says why
  // (translated). Empty when every row was visited.
  QCoro::Task<QString> selectAllConfigItemsWaitFlag();
  // The runner's item of a stored configuration command: key = its id ("0" without), name = its key or its name;
  // judged by its instruction (config_run_items::judgeAsConfigCommand; none known: by its own flags).
  static CommandItem commandItemOf(const CommandConfig& command, const InstructionDetailVO* instruction = nullptr);
  // After an import: sends the configuration commands (the stored ones and those of the import) the import did not
  // find unchanged; each imported one the device accepts goes into the store. Nothing is sent to a device on the link
  // that does not name the model when asked who it is (knowDevice). importedFile: the file the import read. A run that
  // writes no command (another run went first, the link stayed busy) changes nothing: the import's commands wait in
  // the store as before, the page caches and the change flag come back, and the file is kept (keptImport).
  QCoro::Task<void> _applySettingConfig(QObject* context, QString importedFile = QString());
  // An import whose commands were never sent: its file, for the next import to offer again, and why (translated).
  struct KeptImport {
    QString file;
    QString why;
  };
  std::optional<KeptImport> keptImport() const { return m_keptImport; }

 signals:
  void changed();

 private:
  // Whether the device on the link is known (device_identity::known), after asking it who it is when it was not:
  // empty when it is, else why not (translated) when it did not name the model.
  QCoro::Task<QString> knowDevice();
  // What an import's apply took from the store and the page caches before its run, given back when the run wrote
  // nothing.
  struct ImportHeld {
    QString file;
    std::optional<CommandList> imported;
    std::optional<QList<Json>> unchanged;
    CommonFlagProvider::PageValueCache caches;
    CommonFlagProvider::PageQueryTimes queryTimes;
    QString cachesDevice;
    bool configChanged = false;
    bool menuLoaded = false;
  };
  // Awaits the import's run: one that wrote no command gives held back and keeps the file.
  QCoro::Task<void> keepImportWhenNotSent(std::shared_ptr<CommandRun> run, ImportHeld held);
  void refresh();

  ConfigManager& m_store;
  CommunicationManager* m_link;
  CommandProgressDialogManager& m_progressDialogs;
  InstructionDetailApiService* m_instructionDetails;
  CoreUi* m_ui;
  CommonFlagProvider* m_flags;
  CurrentDeviceProvider* m_devices;
  LanguageProvider* m_language;
  int m_navIndex;
  std::function<void(int)> m_onSelect;
  DiscardQuestion m_askDiscard;

  CommonFlagProvider::MenuRows m_menuItems;
  DeviceItemPtr m_currentDevice;
  int m_selectedIndex = -1;
  double m_sidebarWidth = kWideMax;
  bool m_isDragging = false;
  double m_dragStartWidth = 0;
  double m_dragStartX = 0;
  bool m_isSelectionLocked = false;
  bool m_isSelectingAll = false;
  std::optional<KeptImport> m_keptImport;
};
