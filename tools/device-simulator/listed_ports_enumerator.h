#pragma once
#include <stdexcept>

#include "core/link/serial_port_enumerator.h"

// A system whose port list tests change at will: several ports, none at all, or a listing that fails.
class ListedPortsEnumerator : public SerialPortEnumerator {
 public:
  QList<SerialPortListing> listed;
  QString failure;  // not empty: reading the ports throws this

  QStringList portNames() override {
    if (!failure.isEmpty()) throw std::runtime_error(failure.toStdString());
    QStringList names;
    for (const SerialPortListing& port : listed) names << port.name;
    return names;
  }
  QList<SerialPortListing> ports() override { return listed; }
};
