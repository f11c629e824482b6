#pragma once
#include <QFileInfo>

#include "core/link/serial_port_enumerator.h"

// A system whose ports are the simulators' links: each is listed only while its path exists, so an unplugged
// simulator disappears from the list as a pulled USB device does.
class ExistingPathsEnumerator : public SerialPortEnumerator {
 public:
  explicit ExistingPathsEnumerator(QStringList paths) : m_paths(std::move(paths)) {}
  QStringList portNames() override {
    QStringList names;
    for (const QString& path : m_paths) {
      if (QFileInfo::exists(path)) names << path;
    }
    return names;
  }
  QList<SerialPortListing> ports() override {
    QList<SerialPortListing> listed;
    for (const QString& name : portNames()) listed.append({name, QStringLiteral("Simulator")});
    return listed;
  }

 private:
  QStringList m_paths;
};
