#pragma once
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>

class CommonFlagProvider;
class ConfigManager;

// The connection page: which tab shows, whether the wired tab shows its setup face, and what the window's
// maximise and restore mean for the layout flags. The page widget draws it and hands it the window's events
// while the page exists.
class DeviceConnectionPageState : public QObject {
  Q_OBJECT
 public:
  DeviceConnectionPageState(CommonFlagProvider* flags, ConfigManager& config, QObject* parent = nullptr);

  // 0: the wired tab; any other value: the Bluetooth tab.
  int selectedTabIndex() const { return _selectedTabIndex; }
  bool showWiredSetup() const { return _showWiredSetup; }

  void setSelectedTabIndex(int index);
  void _setWiredConnectionSetup(bool show);

  // Window events: maximised fills the window; restored from maximised keeps the fixed layout. Minimising
  // (and every other window event) changes nothing.
  void onWindowMaximize();
  void onWindowUnmaximize();

  // Points the command stores at their folder (the store rewrite runs once per process, not at each visit).
  QCoro::Task<void> _initializeWindow();

 signals:
  void changed();

 private:
  QPointer<CommonFlagProvider> m_flags;
  ConfigManager& m_config;
  int _selectedTabIndex = 0;
  bool _showWiredSetup = false;
};
