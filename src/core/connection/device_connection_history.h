#pragma once
#include <QDateTime>
#include <QString>

#include "core/util/json.h"

// One remembered wired connection: the port and baud rate last used for a device model.
class DeviceConnectionHistory {
 public:
  QString deviceId;    // the server's model id as decimal text; the key of the entry
  QString deviceName;  // the model code
  QString portName;
  int baudRate = 0;
  QDateTime lastConnectedTime;  // local time
  QString connectionType = QStringLiteral("wired");

  // Every key is required with its type; throws record_json::RecordReadError otherwise. "lastConnectedTime" is
  // any ISO-8601 date and time (three or six fraction digits as written by the tool's versions).
  static DeviceConnectionHistory fromJson(const Json& json);
  // The keys in the file's order; the time in local time with three fraction digits and no zone.
  Json toJson() const;
  bool operator==(const DeviceConnectionHistory&) const = default;
};
