#pragma once
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "core/util/json.h"

// The top page in use, as the debug page reports it.
enum class PageId { unknown, debug, devicePanel };
// "PageId." + member name.
QString pageIdText(PageId id);

// State shared by the pages of the main window: window-layout flags, the configuration workflow's flags,
// the device panel's sidebar menu, per-page caches of the values last read from the device, and a backup
// of most of it kept while the device panel works in configuration-file mode.
//
// Setters of notifying fields emit changed() only when the value really changes; the others only store.
class CommonFlagProvider : public QObject {
  Q_OBJECT
 public:
  // A row of the sidebar menu. Rows are shared between the menu and its backup, so an edit of a row made
  // after saveBak shows in the backup too; replacing the list does not.
  using MenuRow = std::shared_ptr<Json>;
  using MenuRows = QList<MenuRow>;
  // The values one configuration page last read; shared between the cache and its backup like the rows.
  using PageValues = std::shared_ptr<Json>;
  using PageValueCache = QMap<int, PageValues>;
  using PageQueryTimes = QMap<int, QString>;

  explicit CommonFlagProvider(QObject* parent = nullptr);

  bool isSwithcLanguage() const { return m_isSwithcLanguage; }
  void setIsSwithcLanguage(bool value) { m_isSwithcLanguage = value; }

  bool hasConfigChanged() const { return m_hasConfigChanged; }
  void setHasConfigChanged(bool value) { setNotifying(m_hasConfigChanged, value); }

  bool isQuerying() const { return m_isQuerying; }
  void setIsQuerying(bool value) { setNotifying(m_isQuerying, value); }

  bool isMenuLoadCompleted() const { return m_isMenuLoadCompleted; }
  void setIsMenuLoadCompleted(bool value) { setNotifying(m_isMenuLoadCompleted, value); }

  bool isFixedContentAdaptive() const { return m_isFixedContentAdaptive; }
  void setIsFixedContentAdaptive(bool value) { setNotifying(m_isFixedContentAdaptive, value); }

  bool isFullScreen() const { return m_isFullScreen; }
  void setIsFullScreen(bool value) { setNotifying(m_isFullScreen, value); }

  PageId currentPageId() const { return m_currentPageId; }
  void setCurrentPageId(PageId value) { m_currentPageId = value; }

  bool isNeedRefreshInfo() const { return m_isNeedRefreshInfo; }
  // Says so through needRefreshInfoChanged (not changed: no page redraws for it).
  void setIsNeedRefreshInfo(bool value);

  const MenuRows& cacheMenu() const { return m_cacheMenu; }
  // Notifies unless the same rows are set again in the same order.
  void setCacheMenu(const MenuRows& rows);

  QString cacheFileName() const { return m_cacheFileName; }
  void setCacheFileName(const QString& value) { m_cacheFileName = value; }

  bool hasInitialQuery() const { return m_hasInitialQuery; }
  void setHasInitialQuery(bool value) { setNotifying(m_hasInitialQuery, value); }

  // Keyed by instruction type id; pages fill these in place without notifying.
  PageValueCache& cachedPageValues() { return m_cachedPageValues; }
  void setCachedPageValues(const PageValueCache& value) { m_cachedPageValues = value; }
  // Keyed by instruction type id: "yyyy-MM-dd HH:mm:ss" of the page's last device query.
  PageQueryTimes& pageQueryTimes() { return m_pageQueryTimes; }
  void setPageQueryTimes(const PageQueryTimes& value) { m_pageQueryTimes = value; }
  // The device (model and IMEI, see pageValuesDeviceOf) whose values the page caches hold: another device's are
  // never shown or stored for this one. Empty while the caches belong to none.
  QString pageValuesDevice() const { return m_pageValuesDevice; }
  // True when the caches hold this device's values (or no device claimed them yet).
  bool pageValuesAreOf(const QString& device) const {
    return m_pageValuesDevice.isEmpty() || m_pageValuesDevice == device;
  }
  // The caches for device: emptied first when they hold another device's values.
  void claimPageValues(const QString& device);
  static QString pageValuesDeviceOf(const QString& modelCode, const std::optional<QString>& imei);
  // Something other than a configuration page wrote to the device (the console, a factory reset): the caches
  // are emptied and the pages shown read the device afresh (pageValuesForgotten).
  void forgetPageValues(const QString& reason);
  // An imported configuration command of instruction type typeId the device accepted: the page of that type shows
  // its values next (commandAccepted).
  void notifyCommandAccepted(qint64 typeId, const QString& commandKey, const QString& commandText) {
    emit commandAccepted(typeId, commandKey, commandText);
  }

  bool isNeedCenterWindow() const { return m_isNeedCenterWindow; }
  void setIsNeedCenterWindow(bool value) { m_isNeedCenterWindow = value; }

  bool isSystemVersionGreaterThan22000() const { return m_isSystemVersionGreaterThan22000; }
  void setIsSystemVersionGreaterThan22000(bool value) { m_isSystemVersionGreaterThan22000 = value; }

  QString defaultSaveDir() const { return m_defaultSaveDir; }
  void setDefaultSaveDir(const QString& value) { m_defaultSaveDir = value; }

  bool hasModConfigChanged() const { return m_hasModConfigChanged; }
  void setHasModConfigChanged(bool value) { setNotifying(m_hasModConfigChanged, value); }

  bool isOffline() const { return m_isOffline; }
  void setIsOffline(bool value) { setNotifying(m_isOffline, value); }

  // True only while the listeners of the completion pulse are being notified.
  bool isConfigItemCompleted() const { return m_isConfigItemCompleted; }

  // Why the page that sent the pulse read nothing (translated; empty when it read or had nothing to read), while the
  // pulse is up.
  QString configItemFailure() const { return m_configItemFailure; }

  // The completion pulse: true, notify, and back to false before the next event is handled. failure: why the page's
  // read did not take place, when it did not.
  void notifyConfigItemCompleted(const QString& failure = QString());
  // Clears the configuration workflow's state and notifies once.
  void resetConfigFlags();
  // Copies the backed-up fields aside (a second call replaces the first backup).
  void saveBak();
  // Puts every backed-up field back, notifies once and forgets the backup.
  void restoreBak();

 signals:
  void changed();
  // The device status page may refresh itself again (true), or not while a device restarts (false).
  void needRefreshInfoChanged(bool value);
  void pageValuesForgotten();
  void commandAccepted(qint64 typeId, const QString& commandKey, const QString& commandText);

 private:
  void setNotifying(bool& field, bool value);

  struct Backup {
    std::optional<bool> isSwithcLanguage;
    std::optional<bool> hasConfigChanged;
    std::optional<bool> isQuerying;
    std::optional<bool> isFixedContentAdaptive;
    std::optional<bool> isFullScreen;
    std::optional<PageId> currentPageId;
    std::optional<bool> isNeedRefreshInfo;
    std::optional<MenuRows> cacheMenu;
    std::optional<bool> hasInitialQuery;
    std::optional<PageValueCache> cachedPageValues;
    std::optional<PageQueryTimes> pageQueryTimes;
    std::optional<QString> pageValuesDevice;
    std::optional<bool> isNeedCenterWindow;
    std::optional<bool> isSystemVersionGreaterThan22000;
    std::optional<QString> defaultSaveDir;
    std::optional<bool> isOffline;
  };

  bool m_isSwithcLanguage = false;
  bool m_hasConfigChanged = false;
  bool m_isQuerying = false;
  bool m_isMenuLoadCompleted = false;
  bool m_isFixedContentAdaptive = false;
  bool m_isFullScreen = false;
  PageId m_currentPageId = PageId::unknown;
  bool m_isNeedRefreshInfo = true;
  MenuRows m_cacheMenu;
  QString m_cacheFileName;
  bool m_hasInitialQuery = false;
  PageValueCache m_cachedPageValues;
  PageQueryTimes m_pageQueryTimes;
  QString m_pageValuesDevice;
  bool m_isNeedCenterWindow = false;
  bool m_isSystemVersionGreaterThan22000 = false;
  QString m_defaultSaveDir;
  bool m_hasModConfigChanged = false;
  bool m_isOffline = false;
  bool m_isConfigItemCompleted = false;
  QString m_configItemFailure;
  Backup m_backup;
};
