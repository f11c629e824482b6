#include "core/app/common_flag_provider.h"

#include <QMetaObject>

#include "core/app/diagnostics.h"

QString pageIdText(PageId id) {
  switch (id) {
    case PageId::debug: return QStringLiteral("PageId.debug");
    case PageId::devicePanel: return QStringLiteral("PageId.devicePanel");
    case PageId::unknown: break;
  }
  return QStringLiteral("PageId.unknown");
}

CommonFlagProvider::CommonFlagProvider(QObject* parent) : QObject(parent) {}

void CommonFlagProvider::setNotifying(bool& field, bool value) {
  if (field == value) return;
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

void CommonFlagProvider::notifyConfigItemCompleted() {
  diag(QStringLiteral("🔔 Configuration item completion signal sent"));
  m_isConfigItemCompleted = true;
  emit changed();
  // A posted call runs once the current work item is done, ahead of timers and input.
  QMetaObject::invokeMethod(
      this,
      [this] {
        m_isConfigItemCompleted = false;
        diag(QStringLiteral("🔄 Configuration item completion signal reset"));
      },
      Qt::QueuedConnection);
}

void CommonFlagProvider::resetConfigFlags() {
  m_hasConfigChanged = false;
  m_isQuerying = false;
  m_cachedPageValues.clear();
  m_pageQueryTimes.clear();
  m_isMenuLoadCompleted = false;
  emit changed();
}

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
  m_backup.isNeedCenterWindow = m_isNeedCenterWindow;
  m_backup.isSystemVersionGreaterThan22000 = m_isSystemVersionGreaterThan22000;
  m_backup.defaultSaveDir = m_defaultSaveDir;
  m_backup.isOffline = m_isOffline;
}

namespace {
template <typename T>
void restoreField(T& field, const std::optional<T>& backup) {
  if (backup) field = *backup;
}
}  // namespace

void CommonFlagProvider::restoreBak() {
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
  restoreField(m_isNeedCenterWindow, m_backup.isNeedCenterWindow);
  restoreField(m_isSystemVersionGreaterThan22000, m_backup.isSystemVersionGreaterThan22000);
  restoreField(m_defaultSaveDir, m_backup.defaultSaveDir);
  restoreField(m_isOffline, m_backup.isOffline);
  emit changed();
  if (m_isNeedRefreshInfo != needRefreshInfo) emit needRefreshInfoChanged(m_isNeedRefreshInfo);
  m_backup = Backup();
}
