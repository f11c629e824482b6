/*
 * Converts between serial ports or baud rates and the text that pickers show. A port field can
 * hold a placeholder message, a bare port name or "name - description"; the display functions
 * build the last form and portNameOf() takes it apart again. The functions keep no state: the port
 * list and the translation callback come in with each call, so placeholders are recognised by
 * their text in the language that the callback uses at that moment.
 */
#include "core/connection/serial_port_pickers.h"

#include <algorithm>

namespace {
// The provider names a port the system does not describe "Unknown Device"; a person reads it in their language.
QString shownDescription(const QString& description, const SerialPortPickers::Translate& translate) {
  if (description != QLatin1String("Unknown Device")) return description;
  // An empty translation falls back to the provider's own text, so the description never turns
  // blank here.
  const QString text = translate(QStringLiteral("gui_unknownDevice"));
  return text.isEmpty() ? description : text;
}
}  // namespace

QStringList SerialPortPickers::wiredBaudRates() {
  return {QStringLiteral("1280"),   QStringLiteral("2400"),   QStringLiteral("4800"),   QStringLiteral("9600"),
          QStringLiteral("19200"),  QStringLiteral("38400"),  QStringLiteral("57600"),  QStringLiteral("115200"),
          QStringLiteral("230400"), QStringLiteral("460800"), QStringLiteral("512000"), QStringLiteral("921600")};
}

QStringList SerialPortPickers::applyBaudRates() {
  return {QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400"), QStringLiteral("57600"),
          QStringLiteral("115200")};
}

bool SerialPortPickers::_isSpecialSerialPortValue(const QString& value, const Translate& translate) {
  if (value.isEmpty()) return true;
  static const char* keys[] = {"gui_noValilSerialport", "gui_initializationFailed", "gui_refreshFailed",
                               "gui_initializing", "gui_pleaseSelectSerialport"};
  return std::any_of(std::begin(keys), std::end(keys),
                     [&](const char* key) { return value == translate(QLatin1String(key)); });
}

QString SerialPortPickers::_getDisplayTextForPort(const QString& value, const QList<SerialPortDeviceModel>& portDevices,
                                                  const Translate& translate) {
  // Placeholders are returned first, so that a message in the field is not looked up as a port
  // name.
  if (_isSpecialSerialPortValue(value, translate) || portDevices.isEmpty()) return value;
  for (const SerialPortDeviceModel& port : portDevices) {
    if (port.name == value) {
      return port.description.isEmpty()
                 ? value
                 : port.name + QStringLiteral(" - ") + shownDescription(port.description, translate);
    }
  }
  return value;
}

QString SerialPortPickers::menuRowText(const QString& portName, const QList<SerialPortDeviceModel>& portDevices,
                                       const Translate& translate) {
  if (portDevices.isEmpty()) return portName;
  for (const SerialPortDeviceModel& port : portDevices) {
    if (port.name == portName) return port.name + QStringLiteral(" - ") + shownDescription(port.description, translate);
  }
  // A port missing from a filled list repeats its name, as in "COM3 - COM3". The row keeps its
  // two-part form and portNameOf() still reads COM3 from it.
  return portName + QStringLiteral(" - ") + portName;
}

QStringList SerialPortPickers::baudRateMenu(const QStringList& ladder, const QString& modelBaudRate) {
  QStringList menu = ladder;
  // An empty or already listed rate leaves the ladder in its given order; sorting happens just
  // when a rate is added.
  if (modelBaudRate.isEmpty() || menu.contains(modelBaudRate)) return menu;
  menu.append(modelBaudRate);
  auto number = [](const QString& text) {
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    return ok ? value : 0;
  };
  // Sorting by number matters because as text "115200" would come before "9600". For example,
  // 256000 added to the wired ladder lands between 230400 and 460800.
  std::stable_sort(menu.begin(), menu.end(), [&](const QString& a, const QString& b) { return number(a) < number(b); });
  return menu;
}

QString SerialPortPickers::portNameOf(const QString& fieldText) {
  // The first separator counts, since a description may contain another one: "COM3 - USB - Serial"
  // gives "COM3".
  const qsizetype separator = fieldText.indexOf(QStringLiteral(" - "));
  return separator >= 0 ? fieldText.left(separator).trimmed() : fieldText;
}

int SerialPortPickers::baudRateOf(const QString& fieldText) {
  bool isNumber = false;
  // Empty text and numbers too large for an int also fail to parse and give the fallback rate.
  const int baud = fieldText.toInt(&isNumber);
  return isNumber ? baud : 921600;
}
