#pragma once
#include <QObject>
#include <QString>
#include <memory>

#include "core/link/bluetooth_protocol.h"
#include "core/link/bluetooth_provider.h"
#include "core/link/serial_port_provider.h"
#include "simulated_ble_peripheral.h"
#include "support/device_simulator_process.h"

namespace testsupport {

// Both kinds of device link at once, bound to the process's device link: the simulator's serial port and a
// simulated Bluetooth LE peripheral, both answering from the same model file. The serial provider hands out
// context() as its context. Unbound again when this goes.
class SimulatedLinks {
 public:
  static inline const QString kDevice = QStringLiteral("C4:7F:51:00:00:01");

  // model: a simulator model file relative to the source tree, for both links.
  explicit SimulatedLinks(const QString& model = QStringLiteral("tests/fixtures/device/tx418n.json"));
  ~SimulatedLinks();

  // Starts the simulator and the peripheral and binds both providers.
  bool start();
  // Opens the serial port (when closed) and sets the link up on it. The device on it counts as having said who it is,
  // as the status page's CHECK has it in the tool: a case about a device not yet known unplugs or plugs one.
  bool setUpSerial(int baudRate = 115200);
  // Connects the peripheral and sets the link up on it (iotV2 framing unless given); its device counts as known too.
  bool setUpBluetooth(BluetoothProtocol protocol = BluetoothProtocol::iotV2);

  DeviceSimulatorProcess& sim() { return m_sim; }
  SerialPortProvider& serial() { return *m_serial; }
  BluetoothProvider& bluetooth() { return *m_bluetooth; }
  SimulatedBlePeripheral& peripheral() { return *m_peripheral; }
  QObject* context() { return &m_context; }

 private:
  QString m_model;
  DeviceSimulatorProcess m_sim;
  std::unique_ptr<SerialPortProvider> m_serial;
  std::unique_ptr<BluetoothProvider> m_bluetooth;
  SimulatedBlePeripheral* m_peripheral = nullptr;
  QObject m_context;
};

}  // namespace testsupport
