#pragma once
#include <QObject>

#include "core/link/device_item.h"

// The device the link's commands are for, as the command runner reads it at each send (its prefix and suffix).
// The window root's CurrentDeviceProvider (core/config) is the one implementation; the runner asks the root for
// this interface, so it never depends on the configuration side.
class CurrentDeviceSource : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  virtual DeviceItemPtr currentDevice() const = 0;
};
