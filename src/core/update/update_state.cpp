/*
 * Derives a new state snapshot from an existing one, which stays untouched: the copy is
 * overwritten only where a change holds a value.
 */
#include "core/update/update_state.h"

namespace {
// A set optional counts even when its value is empty, false or 0: .error = QString() clears the
// error, while leaving error out keeps it.
template <typename T>
void take(T& field, const std::optional<T>& value) {
  if (value) field = *value;
}
}  // namespace

UpdateState UpdateState::copyWith(const Changes& c) const {
  UpdateState next = *this;
  take(next.feedUrl, c.feedUrl);
  take(next.autoCheckEnabled, c.autoCheckEnabled);
  take(next.checkInterval, c.checkInterval);
  take(next.selectedChannel, c.selectedChannel);
  take(next.isLoading, c.isLoading);
  // The field is itself an optional, so take could not deduce a single T.
  if (c.updateInfo) next.updateInfo = c.updateInfo;
  take(next.hasUpdate, c.hasUpdate);
  take(next.isDownloading, c.isDownloading);
  take(next.downloadProgress, c.downloadProgress);
  take(next.downloadComplete, c.downloadComplete);
  take(next.downloadedFilePath, c.downloadedFilePath);
  take(next.channelDownloadingStatus, c.channelDownloadingStatus);
  take(next.channelDownloadCompleteStatus, c.channelDownloadCompleteStatus);
  take(next.error, c.error);
  take(next.currentPlatform, c.currentPlatform);
  take(next.currentVersion, c.currentVersion);
  take(next.currentShortVersion, c.currentShortVersion);
  return next;
}

bool UpdateState::anyChannelDownloading() const {
  for (const bool downloading : channelDownloadingStatus) {
    if (downloading) return true;
  }
  return false;
}
