#pragma once
#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class CommonFlagProvider;
class CommunicationManager;
class ConfigFileManager;
class CoreUi;
class CurrentDeviceProvider;
class LanguageProvider;
struct AppServices;

// The device panel's navigation rail without its window: the three items and the tap rules that move the
// application between device mode and configuration-file mode (with the backups of the current device and of
// the app-wide flags) or lead to the connection page when the link is down.
class PrimaryNavState : public QObject {
  Q_OBJECT
 public:
  struct NavItem {
    QString iconOn;
    QString iconOff;
    QString label;
    bool enabled = false;
  };
  // The question before a configuration file's unsaved changes are dropped: true to go on.
  using DiscardQuestion = std::function<QCoro::Task<bool>()>;

  PrimaryNavState(const AppServices& services, DiscardQuestion askDiscard, QObject* parent = nullptr);

  const QList<NavItem>& navItems() const { return m_navItems; }
  int animatedIndex() const { return m_animatedIndex; }
  // The page's rail index; the press animation follows it when it differs.
  void setSelectedIndex(int index);

  // Rebuilds the items: labels in the current language, the connection item enabled while the link is up.
  void _initPrimaryNavItems();
  // The tap rules.
  QCoro::Task<void> _handleNavTap(int index);

 signals:
  void changed();
  // An enabled tap that stays on the page: the page takes index as its rail index.
  void itemTapped(int index);
  // The press animation of animatedIndex starts again.
  void pressed();
  // The connection page opens on top of the panel.
  void connectionRequested();

 private:
  QCoro::Task<void> leaveForConnection();
  void goToConnection();

  CommunicationManager& m_link;
  ConfigFileManager& m_configFiles;
  CoreUi* m_ui;
  CommonFlagProvider* m_flags;
  CurrentDeviceProvider* m_devices;
  LanguageProvider* m_language;
  DiscardQuestion m_askDiscard;
  QList<NavItem> m_navItems;
  int m_animatedIndex = 0;
};
