#pragma once
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// The record of one device model: one per model in the connection lists, one for the connected device.
// Mutable and shared by reference (DeviceItemPtr), so the IMEI, battery and settings that pages fill in later
// are seen by every reader.
class DeviceItem {
 public:
  QString id;  // the server's model id as decimal text
  QString name;
  QString description;
  QString image;
  QStringList mcTypeAlias;
  QString openLogCmd;
  QStringList tags;
  QStringList typeLabels;
  QString portImage;
  QString baudRate;
  QString portName;
  QStringList drivers;
  std::optional<int> prefixSuffixEnabled;  // 1: commands go out with prefix and suffix
  std::optional<QString> commandPrefix;
  std::optional<QString> commandSuffix;
  std::optional<qint64> updateTime;
  QString modelCode;
  std::optional<int> protocol;  // Bluetooth LE protocol number; absent counts as 1
  std::optional<QString> network;
  std::optional<QString> battery;
  std::optional<QString> imei;

  // Whether commands to this device are wrapped in its prefix and suffix.
  bool usesPrefixSuffix() const { return prefixSuffixEnabled == 1; }
  // A model code holding "QS600" in any letter case: a family that must be woken and paced more slowly.
  static bool isQs600Family(const QString& modelCode) { return modelCode.toUpper().contains(QLatin1String("QS600")); }
  bool isQs600Family() const { return isQs600Family(modelCode); }
};

using DeviceItemPtr = std::shared_ptr<DeviceItem>;
