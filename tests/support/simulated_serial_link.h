#pragma once
#include <QString>
#include <memory>

#include "core/link/device_item.h"
#include "core/link/serial_port_provider.h"
#include "support/device_simulator_process.h"

namespace testsupport {

// The device simulator's port opened and set up as the process's device link; unbound and released again when
// this goes.
class SimulatedSerialLink {
 public:
  explicit SimulatedSerialLink(const QString& model);
  ~SimulatedSerialLink();

  // Starts the simulator, opens its port and sets the device link up on it.
  bool open(int baudRate = 115200);
  DeviceSimulatorProcess& sim() { return m_sim; }
  SerialPortProvider& provider() { return *m_provider; }

  // The device of the runner's model file: "RN200", commands ending in "#".
  static std::shared_ptr<DeviceItem> runnerDevice();

 private:
  DeviceSimulatorProcess m_sim;
  std::unique_ptr<SerialPortProvider> m_provider;
};

}  // namespace testsupport
