/*
 * Translates advertised Bluetooth names into model codes and protocol numbers into UUID sets. The
 * constructor fills the tables with built-in entries and then merges the stored preferences over
 * the name and service tables; the protocol table stays as built. Lookups afterwards only read,
 * and fall back to the name's own prefix or to iotV1 when nothing matches.
 */
#include "core/link/bluetooth_device_mapper.h"

#include <QRegularExpression>

#include "core/app/app_services.h"
#include "core/app/diagnostics.h"
#include "core/app/preferences.h"
#include "core/util/service_slot.h"

namespace {
// The presets use four-digit UUID texts. kIotV1 and kIotV2 differ only in their first value, while
// kIotV3 has its own three.
const DeviceBluetoothConfig kIotV1{QStringLiteral("fe43"), QStringLiteral("36f6"), QStringLiteral("36f5"),
                                   std::nullopt};
const DeviceBluetoothConfig kIotV2{QStringLiteral("fee0"), QStringLiteral("36f6"), QStringLiteral("36f5"),
                                   std::nullopt};
const DeviceBluetoothConfig kIotV3{QStringLiteral("fee6"), QStringLiteral("feb6"), QStringLiteral("feb5"),
                                   std::nullopt};

// A stored map: a JSON object text.
Json storedObject(const QString& key, const QString& text) {
  QString error;
  Json value = json::parse(text, &error);
  // Valid JSON such as [] or 5 is refused too. The exception names the preference key and is
  // caught in loadMappings(), so a bad preference does not stop the mapper from being made.
  if (!value.is_object())
    throw std::runtime_error((key + QStringLiteral(" is not a JSON object ") + error).toStdString());
  return value;
}

ServiceSlot<BluetoothDeviceMapper> g_bluetoothDeviceMapper("BluetoothDeviceMapper");
}  // namespace

// The preferences pointer is dereferenced at once, so it must be set in services before this call.
void BluetoothDeviceMapper::initInstance(const AppServices& services) {
  g_bluetoothDeviceMapper.create(new BluetoothDeviceMapper(*services.preferences));
}

void BluetoothDeviceMapper::freeInstance() { g_bluetoothDeviceMapper.free(); }

BluetoothDeviceMapper& BluetoothDeviceMapper::instance() { return g_bluetoothDeviceMapper.get(); }

// The built-in entries must be in place before loadMappings() runs, because stored ones replace
// them by key: a stored {"K71": "X"} turns K71 from TX418N into X, while an unknown key is added
// at the end.
BluetoothDeviceMapper::BluetoothDeviceMapper(const Preferences& prefs)
    : m_names{{QStringLiteral("K71"), QStringLiteral("TX418N")},
              {QStringLiteral("MB726"), QStringLiteral("MB726 Pro")},
              {QStringLiteral("R839K"), QStringLiteral("TX950")},
              {QStringLiteral("TX287P"), QStringLiteral("TX264")}},
      m_protocols{
          {BluetoothProtocol::iotV1, kIotV1}, {BluetoothProtocol::iotV2, kIotV2}, {BluetoothProtocol::iotV3, kIotV3}},
      m_services{{QStringLiteral("TX418"), kIotV1},   {QStringLiteral("MB726P"), kIotV1},
                 {QStringLiteral("DEFAULT"), kIotV1}, {QStringLiteral("TX950"), kIotV3},
                 {QStringLiteral("TX287P"), kIotV2},  {QStringLiteral("IOTv1"), kIotV1}} {
  loadMappings(prefs);
}

// Keeps each key unique, which the vector does not do by itself; a replaced entry keeps its
// position. The lookups return the first match, so a value merely appended under an existing key
// would never be found.
void BluetoothDeviceMapper::put(NameMap& map, const QString& key, const QString& value) {
  for (auto& entry : map) {
    if (entry.first == key) {
      entry.second = value;
      return;
    }
  }
  map.emplace_back(key, value);
}

void BluetoothDeviceMapper::put(ServiceMap& map, const QString& key, const DeviceBluetoothConfig& value) {
  for (auto& entry : map) {
    if (entry.first == key) {
      entry.second = value;
      return;
    }
  }
  map.emplace_back(key, value);
}

// Members merge in order; a broken member stops the merge there and keeps what came before it.
void BluetoothDeviceMapper::loadMappings(const Preferences& prefs) {
  try {
    // Names come before services inside one try block: a name map that is no JSON object also
    // keeps the service map from being read, and the built-in services stay.
    if (const auto names = prefs.getString(QStringLiteral("bluetooth_device_name_map"))) {
      // Held in a named variable because items() only refers to the object; a temporary would be
      // gone while the loop runs.
      const Json stored = storedObject(QStringLiteral("bluetooth_device_name_map"), *names);
      for (const auto& [key, value] : stored.items()) {
        // A value that is not a string is kept as its JSON text, so the number 12 becomes "12".
        put(m_names, QString::fromStdString(key),
            value.is_string() ? QString::fromStdString(value.get<std::string>())
                              : QString::fromStdString(value.dump()));
      }
    }
    if (const auto services = prefs.getString(QStringLiteral("bluetooth_device_service_map"))) {
      const Json stored = storedObject(QStringLiteral("bluetooth_device_service_map"), *services);
      for (const auto& [key, value] : stored.items()) {
        QString error;
        const auto config = DeviceBluetoothConfig::fromJson(value, &error);
        if (!config)
          throw std::runtime_error((QString::fromStdString(key) + QStringLiteral(": ") + error).toStdString());
        put(m_services, QString::fromStdString(key), *config);
      }
    }
    diag(QStringLiteral("Bluetooth device mapping loaded"));
  } catch (const std::exception& e) {
    diag(QStringLiteral("Failed to load Bluetooth device mapping: ") + QString::fromStdString(e.what()));
  }
}

QString BluetoothDeviceMapper::advertisedPrefix(const QString& name) {
  static const QRegularExpression separators(QStringLiteral("[-_]"));
  // "R839K-12_a" splits into "R839K", "12" and "a". A text without a separator, even an empty one,
  // gives a list of one part, so first() has an element to return.
  return name.split(separators).first();
}

// The prefix must match exactly, including case: "R839K-12" gives TX950, while "r839k-12" gives
// "r839k".
QString BluetoothDeviceMapper::getActualModelCode(const QString& name) const {
  const QString first = advertisedPrefix(name);
  for (const auto& [prefix, code] : m_names) {
    if (prefix == first) return code;
  }
  return first;
}

bool BluetoothDeviceMapper::hasMapping(const QString& prefix) const {
  return std::any_of(m_names.cbegin(), m_names.cend(), [&prefix](const auto& entry) { return entry.first == prefix; });
}

// Any number other than 2 or 3 selects iotV1, so 0 or 7 gives kIotV1 and is logged as such.
DeviceBluetoothConfig BluetoothDeviceMapper::getDeviceConfigFromProtocol(int protocol) const {
  const BluetoothProtocol member = protocol == 2   ? BluetoothProtocol::iotV2
                                   : protocol == 3 ? BluetoothProtocol::iotV3
                                                   : BluetoothProtocol::iotV1;
  diag(QStringLiteral("Using bluetooth protocol: ") + bluetooth_protocol::text(member));
  for (const auto& [p, config] : m_protocols) {
    if (p == member) return config;
  }
  // Reached only if the table lacks the member; the constructor enters all three.
  return kIotV1;
}
