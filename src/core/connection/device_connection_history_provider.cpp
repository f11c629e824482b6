#include "core/connection/device_connection_history_provider.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <chrono>
#include <memory>

#include "core/api/models/record_json.h"
#include "core/app/diagnostics.h"
#include "core/util/atomic_file.h"
#include "core/util/readable_json_file.h"
#include "core/util/regular_file.h"

namespace {
// How long a save waits for another window's save of the same file; a save takes milliseconds.
constexpr int kLockWaitMs = 5000;

// The entries of a history file; none, with the reason, when it cannot be read or is damaged. A missing or empty
// file is an empty history; hadText tells whether there was any text.
std::optional<QList<DeviceConnectionHistory>> readHistory(const QString& path, QString* error, bool* hadText) {
  *hadText = false;
  if (!QFileInfo::exists(path)) return QList<DeviceConnectionHistory>();
  const std::optional<QByteArray> text = regular_file::read(path, json::kMaxBytes, error);
  if (!text) return std::nullopt;
  if (text->isEmpty()) return QList<DeviceConnectionHistory>();
  *hadText = true;
  const Json entries = json::parse(*text, error);
  if (error->isEmpty() && !entries.is_array()) *error = QStringLiteral("not a list of connections");
  QList<DeviceConnectionHistory> loaded;
  for (size_t i = 0; error->isEmpty() && i < entries.size(); ++i) {
    if (auto entry = record_json::tryRead<DeviceConnectionHistory>(entries[i], error)) loaded.append(*entry);
  }
  if (!error->isEmpty()) return std::nullopt;
  return loaded;
}

// The file's lock, shared by every window and process of the user that writes the history.
std::unique_ptr<QLockFile> lockHistory(const QString& historyFile) {
  QDir().mkpath(QFileInfo(historyFile).absolutePath());
  const QString lockPath = historyFile + QStringLiteral(".lock");
  // The lock reads the whole of a lock file it finds: a FIFO there would never answer, a large file would hold the
  // save for as long as it takes to read. Such a lock counts as one that stays held.
  if (const std::optional<QString> why = regular_file::notPlainFile(lockPath, regular_file::kMaxLockBytes)) {
    consoleLine(QStringLiteral("Cannot use the history's lock file: ") + *why);
    return nullptr;
  }
  auto lock = std::make_unique<QLockFile>(lockPath);
  if (!lock->tryLock(kLockWaitMs)) return nullptr;
  return lock;
}
}  // namespace

DeviceConnectionHistoryProvider::DeviceConnectionHistoryProvider(QString folder, QString formerFolder, QObject* parent)
    : QObject(parent), m_folder(std::move(folder)), m_formerFolder(std::move(formerFolder)) {}

void DeviceConnectionHistoryProvider::initialize() {
  QString folder = m_folder;
  QString formerFolder = m_formerFolder;
  if (folder.isEmpty()) {
    folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    formerFolder = QCoreApplication::applicationDirPath();
    // Without a home folder there is no data folder: the executable's is all there is.
    if (folder.isEmpty()) folder = formerFolder;
  }
  m_historyFile = QDir(folder).filePath(QString::fromLatin1(kFileName));
  consoleLine(QStringLiteral("Initializing device connection history storage: ") + m_historyFile);
  if (!formerFolder.isEmpty() && QDir(formerFolder) != QDir(folder)) {
    // Under the lock: another window's first save must not land between the check and the copy.
    const std::unique_ptr<QLockFile> lock = lockHistory(m_historyFile);
    if (lock) {
      takeOverFormerFile(formerFolder);
    } else {
      consoleLine(QStringLiteral("Failed to take over device connection history: the history file stays locked"));
    }
  }
  _loadHistory();
}

void DeviceConnectionHistoryProvider::takeOverFormerFile(const QString& formerFolder) {
  const QString former = QDir(formerFolder).filePath(QString::fromLatin1(kFileName));
  if (QFileInfo::exists(m_historyFile) || !QFileInfo::exists(former)) return;
  // Copied, not moved: the other users of that folder take theirs over too.
  QString error;
  const std::optional<QByteArray> text = regular_file::read(former, json::kMaxBytes, &error);
  if (!text || !atomic_file::write(m_historyFile, *text, &error)) {
    consoleLine(QStringLiteral("Failed to take over device connection history: ") + error);
    return;
  }
  consoleLine(QStringLiteral("Device connection history taken over from: ") + former);
}

void DeviceConnectionHistoryProvider::_loadHistory() {
  m_history.clear();
  QString error;
  bool hadText = false;
  std::optional<QList<DeviceConnectionHistory>> loaded = readHistory(m_historyFile, &error, &hadText);
  if (!loaded) {
    consoleLine(QStringLiteral("Failed to load device connection history: ") + error);
    return;
  }
  if (!hadText) return;
  m_history = std::move(*loaded);
  emit changed();
}

std::optional<DeviceConnectionHistory> DeviceConnectionHistoryProvider::findDeviceConnection(
    const QString& deviceId) const {
  for (const DeviceConnectionHistory& entry : m_history) {
    if (entry.deviceId == deviceId) return entry;
  }
  consoleLine(QStringLiteral("Failed to find device connection history: Device not found"));
  return std::nullopt;
}

void DeviceConnectionHistoryProvider::saveDeviceConnection(const DeviceConnectionHistory& entry) {
  if (m_historyFile.isEmpty()) {
    consoleLine(QStringLiteral("History file not initialized"));
    return;
  }
  // Every window of the user saves to this file: the entry goes into the list on disk, which holds the other
  // windows' saves since this one loaded, under the file's lock. A damaged or unreadable file is replaced by the
  // list in memory.
  const std::unique_ptr<QLockFile> lock = lockHistory(m_historyFile);
  if (lock) {
    QString readError;
    bool hadText = false;
    if (std::optional<QList<DeviceConnectionHistory>> onDisk = readHistory(m_historyFile, &readError, &hadText)) {
      if (hadText) m_history = std::move(*onDisk);
    }
  }
  auto existing = std::find_if(m_history.begin(), m_history.end(),
                               [&entry](const DeviceConnectionHistory& e) { return e.deviceId == entry.deviceId; });
  if (existing != m_history.end()) {
    *existing = entry;
  } else {
    m_history.append(entry);
  }
  if (m_history.size() > kMaxEntries) m_history.remove(0, m_history.size() - kMaxEntries);

  QString error;
  if (!lock) {
    consoleLine(QStringLiteral("Failed to save device connection history: the history file stays locked"));
    return;
  }
  if (!readable_json_file::write(m_historyFile, json::dump(record_json::recordsToJson(m_history)).toUtf8(), &error)) {
    consoleLine(QStringLiteral("Failed to save device connection history: ") + error);
    return;
  }
  emit changed();
}

QCoro::Task<QStringList> DeviceConnectionHistoryProvider::recentModelCodes() {
  diag(QStringLiteral("Initializing recently connected devices list"));
  QPointer<DeviceConnectionHistoryProvider> self(this);
  if (m_history.isEmpty()) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(500));
    if (!self) {
      diag(QStringLiteral("Failed to get recently connected devices list: the connection history is gone"));
      co_return QStringList();
    }
  }
  QStringList names;
  for (const DeviceConnectionHistory& entry : std::as_const(m_history)) names << entry.deviceName;
  if (!names.isEmpty()) {
    diag(QStringLiteral("Recently connected devices list: [") + names.join(QStringLiteral(", ")) + QLatin1Char(']'));
  }
  co_return names;
}
