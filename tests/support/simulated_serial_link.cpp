/*
 * Starts a device simulator, opens its port through a provider of its own and sets up the
 * process-wide CommunicationManager on it. open() stops at the first step that fails, and the
 * destructor undoes the binding whichever step was reached.
 */
#include "support/simulated_serial_link.h"

#include <QCoro/QCoroTask>

#include "core/link/communication_manager.h"
#include "one_port_enumerator.h"
#include "support/await_task.h"

namespace testsupport {

SimulatedSerialLink::SimulatedSerialLink(const QString& model) : m_sim(model) {}

SimulatedSerialLink::~SimulatedSerialLink() {
  CommunicationManager& link = CommunicationManager::instance();
  // Unbound while m_provider still lives: the members are destroyed only after this body.
  link.setSerialPortProvider(nullptr);
  link.dispose();
}

bool SimulatedSerialLink::open(int baudRate) {
  if (!m_sim.start()) return false;
  m_provider = std::make_unique<SerialPortProvider>(SerialPortNotificationSimulator::instance(),
                                                    std::make_shared<OnePortEnumerator>(m_sim.link()));
  testsupport::await(m_provider->refreshAvailablePorts());
  CommunicationManager& link = CommunicationManager::instance();
  // Bound before the port is opened, so a failed connect leaves the provider bound until the
  // destructor.
  link.setSerialPortProvider(m_provider.get());
  if (testsupport::await(m_provider->connectPort(m_sim.link(), baudRate)) != 0) return false;
  return testsupport::await(link.setupSerialPortConnection(m_sim.link(), baudRate));
}

std::shared_ptr<DeviceItem> SimulatedSerialLink::runnerDevice() {
  auto device = std::make_shared<DeviceItem>();
  device->modelCode = QStringLiteral("RN200");
  device->prefixSuffixEnabled = 1;
  device->commandSuffix = QStringLiteral("#");
  return device;
}

}  // namespace testsupport
