#pragma once
#include <QObject>
#include <QString>

class Preferences;
class QNetworkAccessManager;
struct AppServices;

// The four update preferences: the feed's address, the automatic-check flag and interval (kept and saved; nothing
// acts on them) and the channel whose items count. Each operation returns "" or the failure text, after writing
// its line. It also holds the network access of the update feed and of installer downloads, so a download goes on
// to its end when the page that started it closes.
class UpdateConfigManager : public QObject {
  Q_OBJECT
 public:
  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one.
  static void initInstance(const AppServices& services);
  static void freeInstance();
  static UpdateConfigManager& instance();

  static QString defaultFeedUrl();
  static constexpr bool kDefaultAutoCheck = true;
  static constexpr int kDefaultCheckInterval = 3600;
  static constexpr const char* kDefaultChannel = "stable";

  QString feedUrl() const { return m_feedUrl; }
  bool autoCheckEnabled() const { return m_autoCheckEnabled; }
  int checkInterval() const { return m_checkInterval; }
  QString selectedChannel() const { return m_selectedChannel; }

  // force: the defaults, then saved; otherwise the stored values, or the defaults when they cannot be read.
  void initialize(bool force);
  // Each stored key replaces its value; a key never stored keeps it. A key stored with another type fails.
  QString loadConfigFromPreferences();
  QString saveCurrentConfig();
  void resetToDefaults();
  QString updateFeedUrl(const QString& url);
  QString updateAutoCheck(bool enabled);
  QString updateCheckInterval(int seconds);
  QString updateUpdateChannel(const QString& channel);

  QNetworkAccessManager& network();

 signals:
  void changed();

 private:
  explicit UpdateConfigManager(Preferences& preferences);

  Preferences& m_preferences;
  QString m_feedUrl;
  bool m_autoCheckEnabled = kDefaultAutoCheck;
  int m_checkInterval = kDefaultCheckInterval;
  QString m_selectedChannel;
  QNetworkAccessManager* m_network = nullptr;
};
