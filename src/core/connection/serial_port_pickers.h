#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "core/link/serial_port_device_model.h"

// The rules of the port and baud-rate pickers shared by the wired setup view and the apply page: how a port value
// is shown, which values stand in the port field instead of a port, and the baud-rate menus.
class SerialPortPickers {
 public:
  using Translate = std::function<QString(const QString& key)>;

  // The wired tab's twelve rates ("1280" first, "115200" the default) and the apply page's five.
  static QStringList wiredBaudRates();
  static QStringList applyBaudRates();
  static QString defaultBaudRate() { return QStringLiteral("115200"); }

  // Empty, or the current translation of one of the five placeholder keys.
  static bool _isSpecialSerialPortValue(const QString& value, const Translate& translate);
  // A port value as the port field shows it: "name - description" when the port is listed with a description.
  static QString _getDisplayTextForPort(const QString& value, const QList<SerialPortDeviceModel>& portDevices,
                                        const Translate& translate);
  // A row of the port menu.
  static QString menuRowText(const QString& portName, const QList<SerialPortDeviceModel>& portDevices,
                             const Translate& translate);
  // The baud-rate menu: the ladder, with the model's rate joined in ascending numeric order (non-numbers as 0).
  static QStringList baudRateMenu(const QStringList& ladder, const QString& modelBaudRate);
  // The port a port field's text names: the part before " - " of "name - description", else the whole text.
  static QString portNameOf(const QString& fieldText);
  // The rate a baud field's text names; 921600 when it is no number.
  static int baudRateOf(const QString& fieldText);
};
