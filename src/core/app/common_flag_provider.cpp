/*
 * Holds the pages' shared state in plain fields and announces changes through signals. Operations
 * that touch several fields, such as a reset or a restore, change them all first and emit
 * afterwards, so listeners never see a half-done state. The page caches belong to one device at a
 * time: a page claims them for its device before use, and a claim by another device empties them.
 */
#include "core/app/common_flag_provider.h"

#include <QMetaObject>

#include "core/app/diagnostics.h"

QString pageIdText(PageId id) {
  switch (id) {
    case PageId::debug: return QStringLiteral("PageId.debug");
    case PageId::devicePanel: return QStringLiteral("PageId.devicePanel");
    case PageId::unknown: break;
  }
  // Also reached by a value outside the enumerators, since the switch has no default.
  return QStringLiteral("PageId.unknown");
}

CommonFlagProvider::CommonFlagProvider(QObject* parent) : QObject(parent) {}

void CommonFlagProvider::setNotifying(bool& field, bool value) {
  if (field == value) return;
  // Stored before the signal, so a listener reads the new value; the check above also stops one
  // that sets the same value again from looping.
  field = value;
  emit changed();
}

void CommonFlagProvider::setIsNeedRefreshInfo(bool value) {
  if (m_isNeedRefreshInfo == value) return;
  m_isNeedRefreshInfo = value;
  emit needRefreshInfoChanged(value);
}

void CommonFlagProvider::setCacheMenu(const MenuRows& rows) {
  // Only the list already held counts as the same (a copy of it shares its storage); another list with equal
  // rows is another list. Empty lists share no storage to tell them apart, so a new empty one notifies.
  const bool sameList = &rows == &m_cacheMenu || (!rows.isEmpty() && rows.isSharedWith(m_cacheMenu));
  if (sameList) return;
  m_cacheMenu = rows;
  emit changed();
}

void CommonFlagProvider::notifyConfigItemCompleted(const QString& failure) {
  diag(QStringLiteral("🔔 Configuration item completion signal sent") +
       (failure.isEmpty() ? QString() : QStringLiteral(", nothing read: ") + failure));
  m_isConfigItemCompleted = true;
  m_configItemFailure = failure;
  // Directly connected listeners run inside this emit and see both the flag and the reason. The
  // later reset emits nothing.
  emit changed();
  // A posted call runs once the current work item is done, ahead of timers and input.
  QMetaObject::invokeMethod(
      this,
      [this] {
        m_isConfigItemCompleted = false;
        m_configItemFailure.clear();
        diag(QStringLiteral("🔄 Configuration item completion signal reset"));
      },
      Qt::QueuedConnection);
}

// Model "X1" gives "X1 / ?" without an IMEI and "X1 / 123" with "123"; claimPageValues takes these
// for two devices.
QString CommonFlagProvider::pageValuesDeviceOf(const QString& modelCode, const std::optional<QString>& imei) {
  // A device whose IMEI is not known yet is its own: never taken for one whose IMEI is.
  return modelCode + QStringLiteral(" / ") + imei.value_or(QStringLiteral("?"));
}

void CommonFlagProvider::claimPageValues(const QString& device) {
  if (device == m_pageValuesDevice) return;
  // Values kept before any device claimed them are the first claimer's.
  if (m_pageValuesDevice.isEmpty()) {
    m_pageValuesDevice = device;
    return;
  }
  // Decides only whether the drop is logged; the caches change owner either way.
  if (!m_cachedPageValues.isEmpty() || !m_pageQueryTimes.isEmpty()) {
    diag(QStringLiteral("Page values of another device dropped: ") + m_pageValuesDevice + QStringLiteral(" -> ") +
         device);
  }
  m_cachedPageValues.clear();
  m_pageQueryTimes.clear();
  m_pageValuesDevice = device;
}

// The owner stays, so the same device can refill the caches without a new claim. They are emptied
// before the signal, so pages answering it find no old values.
void CommonFlagProvider::forgetPageValues(const QString& reason) {
  diag(QStringLiteral("Page values no longer trusted, the pages read the device again: ") + reason);
  m_cachedPageValues.clear();
  m_pageQueryTimes.clear();
  emit pageValuesForgotten();
}

void CommonFlagProvider::resetConfigFlags() {
  m_hasConfigChanged = false;
  m_isQuerying = false;
  m_cachedPageValues.clear();
  m_pageQueryTimes.clear();
  // Cleared together with the caches, so the next device to claim them starts from empty ones.
  m_pageValuesDevice.clear();
  m_isMenuLoadCompleted = false;
  emit changed();
}

// The menu-load flag, cache file name, mod-config flag and completion pulse are not saved. A new
// field to be backed up needs a line in Backup, here and in restoreBak.
void CommonFlagProvider::saveBak() {
  m_backup.isSwithcLanguage = m_isSwithcLanguage;
  m_backup.hasConfigChanged = m_hasConfigChanged;
  m_backup.isQuerying = m_isQuerying;
  m_backup.isFixedContentAdaptive = m_isFixedContentAdaptive;
  m_backup.isFullScreen = m_isFullScreen;
  m_backup.currentPageId = m_currentPageId;
  m_backup.isNeedRefreshInfo = m_isNeedRefreshInfo;
  m_backup.cacheMenu = m_cacheMenu;
  m_backup.hasInitialQuery = m_hasInitialQuery;
  m_backup.cachedPageValues = m_cachedPageValues;
  m_backup.pageQueryTimes = m_pageQueryTimes;
  m_backup.pageValuesDevice = m_pageValuesDevice;
  m_backup.isNeedCenterWindow = m_isNeedCenterWindow;
  m_backup.isSystemVersionGreaterThan22000 = m_isSystemVersionGreaterThan22000;
  m_backup.defaultSaveDir = m_defaultSaveDir;
  m_backup.isOffline = m_isOffline;
}

namespace {
template <typename T>
void restoreField(T& field, const std::optional<T>& backup) {
  // An empty backup leaves the field alone, so restoreBak without a saveBak before it alters no
  // field, though changed() is still emitted.
  if (backup) field = *backup;
}
}  // namespace

void CommonFlagProvider::restoreBak() {
  // Remembered before the restore overwrites it, to tell below whether needRefreshInfoChanged is
  // due.
  const bool needRefreshInfo = m_isNeedRefreshInfo;
  restoreField(m_isSwithcLanguage, m_backup.isSwithcLanguage);
  restoreField(m_hasConfigChanged, m_backup.hasConfigChanged);
  restoreField(m_isQuerying, m_backup.isQuerying);
  restoreField(m_isFixedContentAdaptive, m_backup.isFixedContentAdaptive);
  restoreField(m_isFullScreen, m_backup.isFullScreen);
  restoreField(m_currentPageId, m_backup.currentPageId);
  restoreField(m_isNeedRefreshInfo, m_backup.isNeedRefreshInfo);
  restoreField(m_cacheMenu, m_backup.cacheMenu);
  restoreField(m_hasInitialQuery, m_backup.hasInitialQuery);
  restoreField(m_cachedPageValues, m_backup.cachedPageValues);
  restoreField(m_pageQueryTimes, m_backup.pageQueryTimes);
  restoreField(m_pageValuesDevice, m_backup.pageValuesDevice);
  restoreField(m_isNeedCenterWindow, m_backup.isNeedCenterWindow);
  restoreField(m_isSystemVersionGreaterThan22000, m_backup.isSystemVersionGreaterThan22000);
  restoreField(m_defaultSaveDir, m_backup.defaultSaveDir);
  restoreField(m_isOffline, m_backup.isOffline);
  emit changed();
  if (m_isNeedRefreshInfo != needRefreshInfo) emit needRefreshInfoChanged(m_isNeedRefreshInfo);
  m_backup = Backup();
}
