#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <algorithm>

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
  // Whether the system still lists this one port, and still has its info: what the watchdog of an open port asks
  // every 2 s. These default to the full lists; an enumerator that can look at one port alone answers cheaper.
  virtual bool listsPort(const QString& name) { return portNames().contains(name); }
  virtual bool hasPortInfo(const QString& name) {
    const QList<SerialPortListing> all = ports();
    return std::any_of(all.cbegin(), all.cend(), [&name](const SerialPortListing& l) { return l.name == name; });
  }
  // The files whose removal is what makes listsPort or hasPortInfo say no, for the watchdog to watch instead of
  // asking every 2 s. None: the answers can change without a file going, so they are asked every 2 s.
  virtual QStringList nodePaths(const QString& name) {
    Q_UNUSED(name);
    return {};
  }
};

class SystemSerialPortEnumerator : public SerialPortEnumerator {
 public:
  QStringList portNames() override;
  QList<SerialPortListing> ports() override;
  // On Linux the port's own device node (and, for a system port, its sysfs entry, gone with a pulled adapter)
  // instead of a scan of every tty.
  bool listsPort(const QString& name) override;
  bool hasPortInfo(const QString& name) override { return listsPort(name); }
  // The device node (a pulled adapter's node goes with its sysfs entry) or the extra path.
  QStringList nodePaths(const QString& name) override;
};
