#pragma once
#include <QMap>
#include <QString>
#include <optional>

#include "core/util/json.h"

// One snapshot of everything the update settings page shows. copyWith takes the fields to change (designated
// initializers: state.copyWith({.isLoading = true})) and keeps every other one; updateInfo never goes back to
// "none" that way. error is emptied by a successful check (the card shows the last check's result).
struct UpdateState {
  using ChannelFlags = QMap<QString, bool>;
  static ChannelFlags bothChannelsOff() { return {{QStringLiteral("stable"), false}, {QStringLiteral("beta"), false}}; }

  QString feedUrl;
  bool autoCheckEnabled = true;
  int checkInterval = 3600;
  QString selectedChannel = QStringLiteral("stable");
  bool isLoading = false;
  std::optional<Json> updateInfo;
  bool hasUpdate = false;
  bool isDownloading = false;
  double downloadProgress = 0;
  bool downloadComplete = false;
  QString downloadedFilePath;
  ChannelFlags channelDownloadingStatus = bothChannelsOff();
  ChannelFlags channelDownloadCompleteStatus = bothChannelsOff();
  QString error;
  QString currentPlatform;
  QString currentVersion;
  int currentShortVersion = -1;

  struct Changes {
    std::optional<QString> feedUrl{};
    std::optional<bool> autoCheckEnabled{};
    std::optional<int> checkInterval{};
    std::optional<QString> selectedChannel{};
    std::optional<bool> isLoading{};
    std::optional<Json> updateInfo{};
    std::optional<bool> hasUpdate{};
    std::optional<bool> isDownloading{};
    std::optional<double> downloadProgress{};
    std::optional<bool> downloadComplete{};
    std::optional<QString> downloadedFilePath{};
    std::optional<ChannelFlags> channelDownloadingStatus{};
    std::optional<ChannelFlags> channelDownloadCompleteStatus{};
    std::optional<QString> error{};
    std::optional<QString> currentPlatform{};
    std::optional<QString> currentVersion{};
    std::optional<int> currentShortVersion{};
  };
  UpdateState copyWith(const Changes& changes) const;

  // Some channel's download is running (the page then disables its controls).
  bool anyChannelDownloading() const;
};
