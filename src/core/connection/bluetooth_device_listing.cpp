/*
 * Filters one scan in a single pass: the shape of the name, then its prefix against the name map,
 * then the open file's model. No result is kept between calls, so a newly opened file takes effect
 * at the next one.
 */
#include "core/connection/bluetooth_device_listing.h"

#include <QRegularExpression>
#include <algorithm>

#include "core/config/current_device_provider.h"
#include "core/link/bluetooth_device_mapper.h"

BluetoothDeviceListing::BluetoothDeviceListing(const BluetoothDeviceMapper& mapper,
                                               const CurrentDeviceProvider& current, bool configMode)
    : m_mapper(mapper), m_current(current), m_configMode(configMode) {}

QList<BluetoothDeviceModel> BluetoothDeviceListing::listedDevices(const QList<BluetoothDeviceModel>& scanned) const {
  // Word characters are ASCII letters, digits and "_"; the match may sit anywhere in the name.
  static const QRegularExpression serialName(QStringLiteral("\\w+-\\w+|\\w+_\\w+"));
  // Read once per rebuild, so a changed map shows at the next one.
  const BluetoothDeviceMapper::NameMap names = m_mapper.getDeviceNameMap();
  // Outside configuration mode this stays null, which leaves the model code empty and switches the
  // model test off.
  const ConfigurationFilePtr file = m_configMode ? m_current.configFile() : nullptr;
  const QString fileModelCode = file ? file->modelCode : QString();

  QList<BluetoothDeviceModel> listed;
  for (const BluetoothDeviceModel& device : scanned) {
    // "AB-12" passes; "AB12" and "AB-" do not.
    if (device.name.isEmpty() || !serialName.match(device.name).hasMatch()) continue;
    const QString prefix = BluetoothDeviceMapper::advertisedPrefix(device.name);
    // Both sides of an entry count, so a key lookup alone would miss devices that advertise a
    // model code.
    const bool known = std::any_of(names.cbegin(), names.cend(), [&prefix](const auto& entry) {
      return entry.first == prefix || entry.second == prefix;
    });
    if (!known) continue;
    if (!fileModelCode.isEmpty() && m_mapper.getActualModelCode(device.name) != fileModelCode) continue;
    listed << device;
  }
  return listed;
}
