#pragma once
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>

#include "core/update/update_state.h"

class UpdateConfigManager;
class WindowsTools;

// What the update settings page shows and does: loads the update preferences (reset by "./resetupdate.txt"),
// moves the calculator's folder aside and checks the feed; downloads and verifies an installer into "updates";
// starts it elevated and ends the application. One per opening of the page; it starts loading when made.
class UpdateViewModel : public QObject {
  Q_OBJECT
 public:
  static constexpr int kExitDelayMs = 1000;
  // A download or check that receives nothing for this long fails; one that trickles ends at its TransferDeadline.
  static constexpr int kTransferTimeoutMs = 60000;

  // settings: the process's update preferences, which also hold the network access of checks and downloads.
  UpdateViewModel(UpdateConfigManager& settings, WindowsTools& tools, QObject* parent = nullptr);

  const UpdateState& state() const { return m_state; }

  // true when the feed holds a newer item of the selected channel; a failure sets error and gives false, a success
  // empties it. Only an http or https feed address is fetched; any other is refused at once, the error naming it.
  QCoro::Task<bool> checkForUpdates();
  // Streams the installer into "updates/<name>.part" and renames it once its MD5 matches checksum; ignored while
  // a download runs. A failure sets error.
  QCoro::Task<void> startDownload(QString url, QString checksum);
  // Starts the downloaded installer elevated and ends the application kExitDelayMs later: "" then, else the
  // failure (nothing started, the application goes on).
  QString installUpdate();
  // The state's four settings stored; false when a store failed (those before it stay stored).
  bool saveSettings();
  // Ignored while a channel downloads; otherwise the channel is taken (not saved) and checked.
  void updateSelectedChannel(const QString& channel);
  void updateFeedUrl(const QString& url);

 signals:
  void changed();
  // The settings load and its check have ended (also after a failure).
  void loadFinished();

 private:
  QCoro::Task<void> _loadSettings();
  void _setState(UpdateState state);
  // A check ends with error shown on the card: false.
  bool checkFailed(const QString& error);

  UpdateConfigManager& m_settings;
  WindowsTools& m_tools;
  UpdateState m_state;
};
