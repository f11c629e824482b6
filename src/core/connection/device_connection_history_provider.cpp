#include "core/connection/device_connection_history_provider.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <chrono>

#include "core/api/models/record_json.h"
#include "core/app/diagnostics.h"
#include "core/util/atomic_file.h"
#include "core/util/regular_file.h"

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
  if (!formerFolder.isEmpty() && QDir(formerFolder) != QDir(folder)) takeOverFormerFile(formerFolder);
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
  if (!QFileInfo::exists(m_historyFile)) return;
  QString error;
  const std::optional<QByteArray> text = regular_file::read(m_historyFile, json::kMaxBytes, &error);
  if (!text) {
    consoleLine(QStringLiteral("Failed to load device connection history: ") + error);
    return;
  }
  if (text->isEmpty()) return;
  const Json entries = json::parse(*text, &error);
  if (error.isEmpty() && !entries.is_array()) error = QStringLiteral("not a list of connections");
  QList<DeviceConnectionHistory> loaded;
  for (size_t i = 0; error.isEmpty() && i < entries.size(); ++i) {
    if (auto entry = record_json::tryRead<DeviceConnectionHistory>(entries[i], &error)) loaded.append(*entry);
  }
  if (!error.isEmpty()) {
    consoleLine(QStringLiteral("Failed to load device connection history: ") + error);
    return;
  }
  m_history = std::move(loaded);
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
  auto existing = std::find_if(m_history.begin(), m_history.end(),
                               [&entry](const DeviceConnectionHistory& e) { return e.deviceId == entry.deviceId; });
  if (existing != m_history.end()) {
    *existing = entry;
  } else {
    m_history.append(entry);
  }
  if (m_history.size() > kMaxEntries) m_history.remove(0, m_history.size() - kMaxEntries);

  QString error;
  if (!atomic_file::write(m_historyFile, json::dump(record_json::recordsToJson(m_history)).toUtf8(), &error)) {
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
