/*
 * Converts a connection record to and from JSON. Reading is strict: a missing key, a wrong type or
 * an unreadable time throws, so a caller never receives a half-filled entry. Both directions use
 * the same keys and must change together.
 */
#include "core/connection/device_connection_history.h"

#include <climits>

#include "core/api/models/record_json.h"

namespace {
// The result refers into object, so it must not outlive it.
const Json& required(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end())
    throw record_json::RecordReadError(QStringLiteral("\"%1\" is missing").arg(QString::fromUtf8(key)));
  return *it;
}

QString requiredString(const Json& object, const char* key) {
  const Json& value = required(object, key);
  if (!value.is_string()) {
    throw record_json::RecordReadError(
        QStringLiteral("\"%1\": expected String, got %2").arg(QString::fromUtf8(key), record_json::typeName(value)));
  }
  return QString::fromStdString(value.get<std::string>());
}

int requiredInt(const Json& object, const char* key) {
  const Json& value = required(object, key);
  // The type test comes first because reading a number from a string would throw the JSON
  // library's own error. The range test precedes the narrowing: 3000000000 is refused, not
  // wrapped. 9600.0 is refused too, being a float.
  if (!value.is_number_integer() || value.get<qint64>() < INT_MIN || value.get<qint64>() > INT_MAX) {
    throw record_json::RecordReadError(
        QStringLiteral("\"%1\": expected int, got %2").arg(QString::fromUtf8(key), record_json::typeName(value)));
  }
  return static_cast<int>(value.get<qint64>());
}
}  // namespace

DeviceConnectionHistory DeviceConnectionHistory::fromJson(const Json& json) {
  record_json::requireObject(json, QStringLiteral("DeviceConnectionHistory"));
  DeviceConnectionHistory entry;
  entry.deviceId = requiredString(json, "deviceId");
  entry.deviceName = requiredString(json, "deviceName");
  entry.portName = requiredString(json, "portName");
  entry.baudRate = requiredInt(json, "baudRate");
  const QString time = requiredString(json, "lastConnectedTime");
  entry.lastConnectedTime = QDateTime::fromString(time, Qt::ISODateWithMs);
  if (!entry.lastConnectedTime.isValid()) {
    throw record_json::RecordReadError(QStringLiteral("\"lastConnectedTime\": not a date and time: ") + time);
  }
  // A time with "Z" or an offset becomes local here: 10:00Z reads as 12:00 at UTC+2. One without
  // an offset was already parsed as local.
  entry.lastConnectedTime = entry.lastConnectedTime.toLocalTime();
  entry.connectionType = requiredString(json, "connectionType");
  return entry;
}

Json DeviceConnectionHistory::toJson() const {
  Json json = Json::object();
  json["deviceId"] = deviceId.toStdString();
  json["deviceName"] = deviceName.toStdString();
  json["portName"] = portName.toStdString();
  json["baudRate"] = baudRate;
  // The written text has no offset and is read back as local time, so a UTC value must be
  // converted first or it would shift on reading.
  json["lastConnectedTime"] =
      lastConnectedTime.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
  json["connectionType"] = connectionType.toStdString();
  return json;
}
