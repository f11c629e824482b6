#include "core/connection/device_connection_history_provider.h"

#include <QCoreApplication>
#include <QFile>

#include "core/app/diagnostics.h"

DeviceConnectionHistoryProvider::DeviceConnectionHistoryProvider(QObject* parent) : QObject(parent) {}

QCoro::Task<void> DeviceConnectionHistoryProvider::initialize() {
  m_historyFile = QCoreApplication::applicationDirPath() + QStringLiteral("/device_connection_history.json");
  consoleLine(QStringLiteral("Initializing device connection history storage: ") + m_historyFile);
  loadHistory();
  co_return;
}

void DeviceConnectionHistoryProvider::loadHistory() {
  m_history = Json::array();
  QFile file(m_historyFile);
  if (!file.exists()) return;
  if (!file.open(QIODevice::ReadOnly)) {
    consoleLine(QStringLiteral("Failed to load device connection history: ") + file.errorString());
    return;
  }
  const QByteArray text = file.readAll();
  if (text.isEmpty()) return;
  QString error;
  Json entries = json::parse(text, &error);
  if (error.isEmpty() && !entries.is_array()) error = QStringLiteral("not a list of connections");
  if (!error.isEmpty()) {
    consoleLine(QStringLiteral("Failed to load device connection history: ") + error);
    return;
  }
  m_history = std::move(entries);
  emit changed();
}
