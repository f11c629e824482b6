#pragma once
#include <QList>
#include <QString>
#include <QStringList>

// One port as the system lists it.
struct SerialPortListing {
  QString name;
  QString friendlyName;
};

// Where the serial port list comes from. The tool's lists the system's ports plus the paths in
// KORVANE_EXTRA_SERIAL_PORTS (pseudo-terminals are not listed by the system); tests hand in their own.
class SerialPortEnumerator {
 public:
  virtual ~SerialPortEnumerator() = default;
  // The port names the system registers, in system order.
  virtual QStringList portNames() = 0;
  // The ports with their friendly names.
  virtual QList<SerialPortListing> ports() = 0;
};

class SystemSerialPortEnumerator : public SerialPortEnumerator {
 public:
  QStringList portNames() override;
  QList<SerialPortListing> ports() override;
};
