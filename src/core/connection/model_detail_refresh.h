#pragma once
#include <qcoro/qcorotask.h>
#include <QString>

#include "core/link/device_item.h"

class DeviceModelViewModel;

// Brings a chosen item up to date from its model's detail record ("/models/" + id): baud rate, prefix/suffix
// switch, drivers, prefix, suffix and update time, compared in this order; each field that differs is logged
// and takes the record's value. The wired tab's refresh is the default; the model picker's differs in the
// options below.
class ModelDetailRefresh {
 public:
  struct Options {
    // What a record without a baud rate gives. 115200 is what serial adapters and the baud ladder default to.
    QString missingBaudRate = QStringLiteral("115200");
    // An error response fails the refresh; otherwise it only refreshes nothing.
    bool errorResponseFails = true;
    // Also refreshes the serial port name and the Bluetooth protocol, and logs a summary of the item.
    bool portProtocolAndSummary = false;
    // Waits of 200 ms while the response is still loading or holds no model, before it is judged.
    int emptyResponsePolls = 0;
  };

  static Options wiredTab();
  static Options modelPicker();
  static Options bluetoothTab();

  // True when the item is up to date (or there was no record to take); false after a failure, logged as
  // "Failed to get device details: " + error. The item keeps whatever was taken before a failure.
  static QCoro::Task<bool> refresh(DeviceItemPtr item, DeviceModelViewModel* viewModel, Options options);
};
