/*
 * Runs a serial simulator and a Bluetooth peripheral side by side and hands both providers to the
 * process-wide CommunicationManager. start() must succeed before either set-up call, since it
 * makes the providers they dereference. Each set-up opens its own link first, then has the manager
 * set up on it and marks the device identified.
 */
#include "support/simulated_links.h"

#include <QCoro/QCoroTask>

#include "core/link/communication_manager.h"
#include "one_port_enumerator.h"
#include "support/await_task.h"
#include "support/harness.h"

namespace testsupport {

SimulatedLinks::SimulatedLinks(const QString& model) : m_model(model), m_sim(model) {}

SimulatedLinks::~SimulatedLinks() {
  CommunicationManager& manager = CommunicationManager::instance();
  // The manager was given plain pointers to providers this object owns, so they are cleared before
  // the members are destroyed.
  manager.setSerialPortProvider(nullptr);
  manager.setBluetoothProvider(nullptr);
  manager.dispose();
}

bool SimulatedLinks::start() {
  if (!m_sim.start()) return false;
  m_serial = std::make_unique<SerialPortProvider>(SerialPortNotificationSimulator::instance(),
                                                  std::make_shared<OnePortEnumerator>(m_sim.link()));
  testsupport::await(m_serial->refreshAvailablePorts());
  m_serial->setContext(&m_context);
  DeviceScript script;
  if (!script.load(sourcePath(m_model), nullptr)) return false;
  auto transport = std::make_unique<SimulatedBlePeripheral>(script, kDevice, QStringLiteral("K71-000001"));
  // The provider takes ownership in the next statement; this pointer keeps the peripheral
  // reachable and is good only while m_bluetooth lives.
  m_peripheral = transport.get();
  m_bluetooth = std::make_unique<BluetoothProvider>(std::move(transport));
  testsupport::await(m_bluetooth->initialize());
  CommunicationManager& manager = CommunicationManager::instance();
  manager.setSerialPortProvider(m_serial.get());
  manager.setBluetoothProvider(m_bluetooth.get());
  return true;
}

bool SimulatedLinks::setUpSerial(int baudRate) {
  // 0 is connectPort's success; a port still open from an earlier call is not connected again.
  if (!m_serial->isPortOpen() && testsupport::await(m_serial->connectPort(m_sim.link(), baudRate)) != 0) return false;
  if (!testsupport::await(CommunicationManager::instance().setupSerialPortConnection(m_sim.link(), baudRate)))
    return false;
  CommunicationManager::instance().deviceIdentified();
  return true;
}

bool SimulatedLinks::setUpBluetooth(BluetoothProtocol protocol) {
  m_peripheral->setConnectable(true);
  if (!testsupport::await(m_bluetooth->connectDevice(kDevice, 30000))) return false;
  if (!testsupport::await(CommunicationManager::instance().setupBluetoothConnection(
          kDevice, m_peripheral->serviceUuid(), m_peripheral->writeUuid(), m_peripheral->notifyUuid(), protocol)))
    return false;
  CommunicationManager::instance().deviceIdentified();
  return true;
}

}  // namespace testsupport
