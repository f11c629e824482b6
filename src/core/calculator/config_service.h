#pragma once
#include <QList>
#include <QString>

#include "core/calculator/device.h"

// Loads the calculator's devices from "CalcConfig/config.json", writing the default asset there when the file
// is missing (an existing file is never replaced, even when broken). No state: the page makes one.
class ConfigService {
 public:
  struct Load {
    QList<Device> devices;  // in file order
    QString error;          // "Error loading config: " + cause; empty on success
    bool ok() const { return error.isEmpty(); }
  };

  Load loadDevices() const;
};
