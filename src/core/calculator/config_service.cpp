/*
 * Reads the device configuration, or installs the bundled default when no file exists, and builds
 * Device objects from it. Both paths collect their failure in one cause text, which ends up in the
 * returned error with an empty device list.
 */
#include "core/calculator/config_service.h"

#include <QFileInfo>

#include "core/app/diagnostics.h"
#include "core/calculator/calc_files.h"
#include "core/calculator/calc_json.h"
#include "core/util/atomic_file.h"

namespace {

// Builds the devices of a decoded configuration; false with *error on the first record that breaks the rules.
bool buildDevices(const Json& json, QList<Device>* devices, QString* error) {
  if (!json.is_array()) {
    *error = QStringLiteral("expected a list of devices, got ") + record_json::typeName(json);
    return false;
  }
  try {
    // Devices are appended one by one, so a failure at the third leaves two in the list;
    // loadDevices clears them.
    for (const Json& device : json) devices->append(Device::fromJson(device));
  } catch (const record_json::RecordReadError& e) {
    *error = e.text();
    return false;
  }
  return true;
}

}  // namespace

ConfigService::Load ConfigService::loadDevices() const {
  const QString path = calc_files::localPath(QStringLiteral("config.json"));
  Load load;
  QString cause;
  if (QFileInfo::exists(path)) {
    const Json json = json::readFile(path, &cause);
    if (cause.isEmpty() && buildDevices(json, &load.devices, &cause)) return load;
    diag(QStringLiteral("Error parsing ") + path + QStringLiteral(": ") + cause);
  } else {
    const QByteArray text = calc_files::readAsset(QStringLiteral("assets/config/config.json"), &cause);
    // The asset is written before it is parsed, and a refused write fails the load even though the
    // text is at hand.
    if (cause.isEmpty() && !atomic_file::write(path, text, &cause)) cause = QStringLiteral("write refused: ") + cause;
    if (cause.isEmpty()) {
      // Parses the text in memory instead of reading the new file back.
      const Json json = json::parse(text, &cause);
      if (cause.isEmpty() && buildDevices(json, &load.devices, &cause)) return load;
    }
    diag(QStringLiteral("Error loading asset config: ") + cause);
  }
  load.devices.clear();
  load.error = QStringLiteral("Error loading config: ") + cause;
  return load;
}
