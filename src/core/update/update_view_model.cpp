#include "core/update/update_view_model.h"

#include <qcoro/qcoronetworkreply.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "core/app/package_info.h"
#include "core/app/process_exit.h"
#include "core/app/windows_tools.h"
#include "core/calculator/calc_config_backup.h"
#include "core/update/update_config_manager.h"
#include "core/update/update_feed.h"
#include "core/util/part_file.h"
#include "core/util/transfer_deadline.h"
#include "core/util/web_address.h"

namespace {
const QString kResetFlag = QStringLiteral("./resetupdate.txt");
const QString kUpdatesFolder = QStringLiteral("updates");

// An error that only reports the answer's HTTP status: the body still came, and the checksum decides.
bool isStatusAnswer(QNetworkReply::NetworkError code) {
  return (code >= QNetworkReply::ContentAccessDenied && code <= QNetworkReply::UnknownContentError) ||
         (code >= QNetworkReply::InternalServerError && code <= QNetworkReply::UnknownServerError);
}

// Streams url into target + ".part", calling progress after each chunk, and puts it in target's place once its
// MD5 matches checksum: a failed download never replaces an earlier verified file. Both places hold plain files of
// the "updates" folder only: a link there is never written through or moved into target's place (the installer
// started would be whatever it names), and a FIFO or device is never opened. "" or why not.
QCoro::Task<QString> fetchInstaller(QNetworkAccessManager& network, QString url, QString checksum, QString target,
                                    std::function<void(double)> progress) {
  const QString part = part_file::pathOf(target);
  QFile file;
  QString openError;
  if (!part_file::open(file, target, &openError)) co_return openError;
  QNetworkRequest request{QUrl(url)};
  request.setTransferTimeout(UpdateViewModel::kTransferTimeoutMs);
  QNetworkReply* reply = network.get(request);
  const TransferDeadline deadline(reply);
  qint64 received = 0;
  bool writeFailed = false;
  const auto take = [reply, &file, &received, &writeFailed, &progress] {
    const QByteArray chunk = reply->readAll();
    if (chunk.isEmpty()) return;
    if (file.write(chunk) != chunk.size()) writeFailed = true;
    received += chunk.size();
    const qint64 total = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    progress(total > 0 ? std::min(1.0, static_cast<double>(received) / static_cast<double>(total)) : 0.0);
  };
  QObject::connect(reply, &QNetworkReply::readyRead, reply, take);
  co_await qCoro(reply).waitForFinished();
  take();
  QString error;
  if (deadline.hasRunOut()) {
    error = deadline.failureText();
  } else if (reply->error() != QNetworkReply::NoError && !isStatusAnswer(reply->error())) {
    error = reply->errorString();
  }
  reply->deleteLater();
  if (error.isEmpty() && (writeFailed || !file.flush())) error = QStringLiteral("cannot write ") + part;
  file.close();
  if (error.isEmpty() && !update_feed::checkFile(part, checksum)) {
    error = QStringLiteral("File checksum verification failed");
  }
  co_return part_file::place(target, error);
}
}  // namespace

UpdateViewModel::UpdateViewModel(UpdateConfigManager& settings, WindowsTools& tools, QObject* parent)
    : QObject(parent), m_settings(settings), m_tools(tools) {
  detachTask(this, "UpdateViewModel::_loadSettings", _loadSettings());
}

void UpdateViewModel::_setState(UpdateState state) {
  m_state = std::move(state);
  emit changed();
}

QCoro::Task<void> UpdateViewModel::_loadSettings() {
  QPointer<UpdateViewModel> self(this);
  _setState(m_state.copyWith({.isLoading = true}));
  UpdateConfigManager& settings = m_settings;
  const bool reset = QFileInfo(kResetFlag).isFile();
  if (reset) {
    QFile flag(kResetFlag);
    if (!flag.remove()) diag(QStringLiteral("Failed to delete resetupdate.txt: ") + flag.errorString());
  }
  settings.initialize(reset);
  _setState(m_state.copyWith({.feedUrl = settings.feedUrl(),
                              .autoCheckEnabled = settings.autoCheckEnabled(),
                              .checkInterval = settings.checkInterval(),
                              .selectedChannel = settings.selectedChannel(),
                              .isLoading = false}));
  const QString moveError = co_await calc_config_backup::moveAside();
  if (!self) co_return;
  if (!moveError.isEmpty()) {
    diag(QStringLiteral("Failed to load update settings: ") + moveError);
    _setState(m_state.copyWith({.isLoading = false}));
    emit loadFinished();
    co_return;
  }
  co_await checkForUpdates();
  if (self) emit loadFinished();
}

QCoro::Task<bool> UpdateViewModel::checkForUpdates() {
  QPointer<UpdateViewModel> self(this);
  _setState(m_state.copyWith({.isLoading = true}));
  // The feed is the server's: any other address (a file:// one, whose FIFO would block the window's thread for
  // good, a path, data:, qrc:) is refused before anything is opened.
  if (const QString refusal = web_address::refusal(m_state.feedUrl); !refusal.isEmpty()) {
    co_return checkFailed(refusal);
  }
  QNetworkRequest request{QUrl(m_state.feedUrl)};
  request.setTransferTimeout(kTransferTimeoutMs);
  QNetworkReply* reply = m_settings.network().get(request);
  const TransferDeadline deadline(reply);
  // The reply belongs to the process-wide network manager: a page closed mid-check ends it, so this frame (and the
  // load waiting on it) never waits on the feed for a page that is gone.
  connect(this, &QObject::destroyed, reply, &QNetworkReply::abort);
  // A feed is never read beyond what the JSON reader takes.
  bool tooLarge = false;
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, &tooLarge](qint64 received, qint64) {
    if (received <= json::kMaxBytes || tooLarge) return;
    tooLarge = true;
    reply->abort();
  });
  co_await qCoro(reply).waitForFinished();
  reply->deleteLater();
  if (!self) co_return false;

  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  QString error;
  Json feed;
  update_feed::CheckResult check;
  const QString version = PackageInfo::appVersion();
  const int build = update_feed::buildNumber(PackageInfo::appBuildNumber());
  const QString platform = QLatin1String(update_feed::kPlatform);
  if (tooLarge) {
    error = QStringLiteral("The update feed is larger than %1 bytes").arg(json::kMaxBytes);
  } else if (deadline.hasRunOut()) {
    error = deadline.failureText();
  } else if (!status.isValid()) {
    // Qt's text may quote the feed's address, user part and all.
    error = web_address::shownValue(reply->errorString());
  } else if (status.toInt() != 200) {
    error = QStringLiteral("Exception: Failed to load update information");
  } else {
    feed = json::parse(reply->readAll(), &error);
    if (error.isEmpty()) {
      check = update_feed::findNewer(feed, platform, m_state.selectedChannel, version, build);
      error = check.error;
    }
  }
  if (!error.isEmpty()) co_return checkFailed(error);
  // The card shows the last check's result: an error of an earlier check or download no longer holds.
  UpdateState::Changes changes{.isLoading = false,
                               .hasUpdate = check.hasUpdate,
                               .error = QString(),
                               .currentPlatform = platform,
                               .currentVersion = version,
                               .currentShortVersion = build};
  if (check.hasUpdate) changes.updateInfo = feed;
  _setState(m_state.copyWith(changes));
  co_return check.hasUpdate;
}

bool UpdateViewModel::checkFailed(const QString& error) {
  diag(QStringLiteral("Update check error: ") + error);
  _setState(m_state.copyWith({.isLoading = false, .error = error}));
  return false;
}

QCoro::Task<void> UpdateViewModel::startDownload(QString url, QString checksum) {
  if (m_state.isDownloading) co_return;
  diag(QStringLiteral("Starting download from: ") + web_address::shown(url));
  const QString channel = m_state.selectedChannel;
  UpdateState::ChannelFlags downloading = m_state.channelDownloadingStatus;
  UpdateState::ChannelFlags complete = m_state.channelDownloadCompleteStatus;
  downloading[channel] = true;
  complete[channel] = false;
  _setState(m_state.copyWith({.isDownloading = true,
                              .downloadProgress = 0.0,
                              .downloadComplete = false,
                              .channelDownloadingStatus = downloading,
                              .channelDownloadCompleteStatus = complete}));

  QPointer<UpdateViewModel> self(this);
  QString error;
  QString target;
  // The feed names the file, never where it lands: only its last path segment, made safe, inside "updates".
  const QString name = update_feed::installerFileName(url);
  if (const QString refusal = web_address::refusal(url); !refusal.isEmpty()) {
    error = refusal;
  } else if (name.isEmpty()) {
    error = QStringLiteral("the address names no file");
  } else if (!QDir().mkpath(kUpdatesFolder)) {
    error = QStringLiteral("cannot create the folder ") + kUpdatesFolder;
  } else {
    target = QDir(kUpdatesFolder).absoluteFilePath(name);
    const auto progress = [self](double share) {
      if (self) self->_setState(self->m_state.copyWith({.downloadProgress = share}));
    };
    error = co_await fetchInstaller(m_settings.network(), url, checksum, target, progress);
  }
  // The file stays in "updates" when the page has closed meanwhile; nothing is shown.
  if (!self) co_return;

  downloading = m_state.channelDownloadingStatus;
  downloading[channel] = false;
  if (!error.isEmpty()) {
    diag(QStringLiteral("Download error: ") + error);
    _setState(m_state.copyWith({.isDownloading = false,
                                .downloadProgress = 0.0,
                                .channelDownloadingStatus = downloading,
                                .error = QStringLiteral("Failed to download update: ") + error}));
    co_return;
  }
  complete = m_state.channelDownloadCompleteStatus;
  complete[channel] = true;
  _setState(m_state.copyWith({.isDownloading = false,
                              .downloadProgress = 1.0,
                              .downloadComplete = true,
                              .downloadedFilePath = target,
                              .channelDownloadingStatus = downloading,
                              .channelDownloadCompleteStatus = complete}));
  diag(QStringLiteral("Download completed: ") + target);
}

QString UpdateViewModel::installUpdate() {
  if (m_state.downloadedFilePath.isEmpty()) return QStringLiteral("No update file to install");
  // No command interpreter in between: the path goes to the system as one argument, so no character of the
  // feed's file name can change what runs.
  const QString refusal = m_tools.startElevated(m_state.downloadedFilePath, [](int code) {
    diag(QStringLiteral("Launcher process exited with code: ") + QString::number(code));
  });
  if (!refusal.isEmpty()) {
    const QString error = QStringLiteral("Error launching installer: ") + refusal;
    diag(error);
    return error;
  }
  UpdateState::ChannelFlags complete = m_state.channelDownloadCompleteStatus;
  complete[m_state.selectedChannel] = false;
  _setState(m_state.copyWith({.downloadComplete = false, .channelDownloadCompleteStatus = complete}));
  // The application ends whatever the installer does; the timer lives with the process-wide settings, not the page.
  QTimer::singleShot(kExitDelayMs, &m_settings, [] { process_exit::exit(0); });
  return {};
}

bool UpdateViewModel::saveSettings() {
  _setState(m_state.copyWith({.isLoading = true}));
  UpdateConfigManager& settings = m_settings;
  QString error = settings.updateFeedUrl(m_state.feedUrl);
  if (error.isEmpty()) error = settings.updateAutoCheck(m_state.autoCheckEnabled);
  if (error.isEmpty()) error = settings.updateCheckInterval(m_state.checkInterval);
  if (error.isEmpty()) error = settings.updateUpdateChannel(m_state.selectedChannel);
  if (!error.isEmpty()) diag(QStringLiteral("Failed to save settings: ") + error);
  _setState(m_state.copyWith({.isLoading = false}));
  return error.isEmpty();
}

void UpdateViewModel::updateSelectedChannel(const QString& channel) {
  if (m_state.anyChannelDownloading()) return;
  _setState(m_state.copyWith({.selectedChannel = channel}));
  detachTask(this, "UpdateViewModel::checkForUpdates", checkForUpdates());
}

void UpdateViewModel::updateFeedUrl(const QString& url) { _setState(m_state.copyWith({.feedUrl = url})); }
