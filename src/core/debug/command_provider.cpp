/*
 * Reads a device's two command lists from its JSON file and falls back to built-in defaults when
 * that is not possible. init() takes the device id from the preferences and hands it to
 * loadForDevice(), which does the file work without suspending and then emits changed(). A device
 * without a file gets one written at once from the defaults.
 */
#include "core/debug/command_provider.h"

#include <QFileInfo>
#include <QStandardPaths>

#include "core/app/diagnostics.h"
#include "core/app/preferences.h"
#include "core/util/readable_json_file.h"
#include "core/util/safe_file_name.h"

namespace {
// A list of text maps under key: absent or null → empty; anything else malformed → error.
Json readTextMaps(const Json& object, const char* key, QString* error) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return Json::array();
  if (!it->is_array()) {
    *error = QStringLiteral("\"%1\" is not a list").arg(QLatin1String(key));
    // Becomes a JSON null; the caller must look at error, not at the value, to notice the failure.
    return nullptr;
  }
  for (const Json& item : *it) {
    bool texts = item.is_object();
    if (texts) {
      // One value that is not text rejects the whole list: {"name": "A", "command": 5} fails,
      // while an empty object passes.
      for (const auto& [name, value] : item.items()) texts = texts && value.is_string();
    }
    if (!texts) {
      *error = QStringLiteral("\"%1\" holds an entry that is not a map of texts").arg(QLatin1String(key));
      return nullptr;
    }
  }
  return *it;
}
}  // namespace

CommandProvider::CommandProvider(Preferences& preferences, QObject* parent)
    : QObject(parent), m_preferences(preferences) {}

// Without a stored id both lists stay empty arrays and changed() is not emitted; the defaults come
// only with a device.
QCoro::Task<void> CommandProvider::init() {
  const auto id = m_preferences.getString(QStringLiteral("lastDeviceId"));
  if (id && !id->isEmpty()) co_await loadForDevice(*id);
}

QCoro::Task<void> CommandProvider::loadForDevice(QString deviceId) {
  m_deviceId = deviceId;
  loadConfig();
  // Emitted after a fallback to the defaults too, so listeners redraw whichever way the load
  // ended.
  emit changed();
  co_return;
}

void CommandProvider::useDefaults() {
  m_customCommands =
      Json::array({{{"name", "查询设备状态"}, {"command", "#Status"}}, {{"name", "重启设备"}, {"command", "#Reboot"}}});
  m_quickCommands = Json::array();
}

void CommandProvider::loadConfig() {
  if (!m_deviceId) return;
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (documents.isEmpty()) {
    diag(QStringLiteral("Error loading configuration: no documents folder"));
    useDefaults();
    return;
  }
  m_configFilePath = documents + QStringLiteral("/config_") + safeFileName(*m_deviceId) + QStringLiteral(".json");
  // First use of this device: the defaults are saved right away, which also stores the device as
  // "lastDeviceId".
  if (!QFileInfo::exists(m_configFilePath)) {
    useDefaults();
    saveConfig();
    return;
  }
  // One error text runs through all steps, and each step is entered only while it is empty, so the
  // first failure is the one logged.
  QString error;
  const Json object = json::readFile(m_configFilePath, &error);
  if (error.isEmpty() && !object.is_object()) error = QStringLiteral("not a JSON object");
  Json custom, quick;
  if (error.isEmpty()) custom = readTextMaps(object, "customCommands", &error);
  if (error.isEmpty()) quick = readTextMaps(object, "quickCommands", &error);
  // The defaults replace the lists in memory only. The unreadable file is not overwritten, so its
  // content can still be repaired by hand.
  if (!error.isEmpty()) {
    diag(QStringLiteral("Error loading configuration: ") + error);
    useDefaults();
    return;
  }
  // Assigned only after both lists were read, so a file with one bad list never leaves a mix of
  // loaded and default commands.
  m_customCommands = std::move(custom);
  m_quickCommands = std::move(quick);
}

void CommandProvider::saveConfig() {
  if (!m_deviceId || m_configFilePath.isEmpty()) return;
  const Json content = {
      {"deviceId", json::toStd(*m_deviceId)}, {"customCommands", m_customCommands}, {"quickCommands", m_quickCommands}};
  QString error;
  if (!readable_json_file::write(m_configFilePath, json::dump(content).toUtf8(), &error)) {
    diag(QStringLiteral("Error saving configuration: ") + error);
    return;
  }
  Preferences& prefs = m_preferences;
  // Reached only once the file is written: a failed write leaves the preference naming the device
  // it named before.
  if (!prefs.setString(QStringLiteral("lastDeviceId"), *m_deviceId)) {
    diag(QStringLiteral("Error saving preferences: ") + prefs.lastError());
  }
}
