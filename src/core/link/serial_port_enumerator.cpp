#include "core/link/serial_port_enumerator.h"

#include <QFileInfo>
#include <QSerialPortInfo>

namespace {
// Extra paths that exist now (a simulator's link disappears when it is unplugged).
QStringList extraPorts() {
  QStringList out;
  const QString list = qEnvironmentVariable("KORVANE_EXTRA_SERIAL_PORTS");
  for (const QString& path : list.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
    if (QFileInfo::exists(path)) out << path;
  }
  return out;
}
}  // namespace

QStringList SystemSerialPortEnumerator::portNames() {
  QStringList names;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) names << info.portName();
  return names + extraPorts();
}

bool SystemSerialPortEnumerator::listsPort(const QString& name) {
#ifdef Q_OS_LINUX
  if (name.contains(QLatin1Char('/'))) {
    const QStringList extra = qEnvironmentVariable("KORVANE_EXTRA_SERIAL_PORTS").split(QLatin1Char(':'));
    return extra.contains(name) && QFileInfo::exists(name);
  }
  return QFileInfo::exists(QStringLiteral("/sys/class/tty/%1/device").arg(name)) &&
         QFileInfo::exists(QStringLiteral("/dev/") + name);
#else
  return SerialPortEnumerator::listsPort(name);
#endif
}

QStringList SystemSerialPortEnumerator::nodePaths(const QString& name) {
#ifdef Q_OS_LINUX
  // sysfs sends no inotify event when an entry goes, so only the node can be watched; the kernel removes it with the
  // sysfs entry, and the open port's own hang-up reports a pulled adapter too.
  if (name.contains(QLatin1Char('/'))) return {name};
  return {QStringLiteral("/dev/") + name};
#else
  Q_UNUSED(name);
  return {};
#endif
}

QList<SerialPortListing> SystemSerialPortEnumerator::ports() {
  QList<SerialPortListing> out;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
    out.append({info.portName(), info.description()});
  for (const QString& path : extraPorts()) out.append({path, QFileInfo(path).fileName()});
  return out;
}
