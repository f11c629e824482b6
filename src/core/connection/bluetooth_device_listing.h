#pragma once
#include <QList>

#include "core/link/bluetooth_device_model.h"

class BluetoothDeviceMapper;
class CurrentDeviceProvider;

// Which scanned devices the Bluetooth tab lists: a name of the form prefix-serial or prefix_serial whose prefix
// the device-name map knows (as a key or as a model code), and in configuration mode only those of the open
// file's model. The provider's order is kept.
class BluetoothDeviceListing {
 public:
  // configMode: the tab on the apply page, narrowed to the model of current's configuration file.
  BluetoothDeviceListing(const BluetoothDeviceMapper& mapper, const CurrentDeviceProvider& current, bool configMode);

  QList<BluetoothDeviceModel> listedDevices(const QList<BluetoothDeviceModel>& scanned) const;

 private:
  const BluetoothDeviceMapper& m_mapper;
  const CurrentDeviceProvider& m_current;
  bool m_configMode;
};
