#pragma once
#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "support/device_simulator_process.h"

class CommunicationManager;

namespace testsupport {

// Another writer on the device link, as a console send or a status poll is: it asks for the link's lease and, once
// it has it, writes its one command and lets go. A test starts it while an exchange is under way and looks at when
// its command reached the device: never while an answer of that exchange was still due.
class LinkProbe {
 public:
  LinkProbe(CommunicationManager& link, QString command);
  ~LinkProbe();
  LinkProbe(const LinkProbe&) = delete;
  LinkProbe& operator=(const LinkProbe&) = delete;

  // It has written its command, or given up waiting for the link.
  bool isDone() const;
  bool wrote() const;

 private:
  struct State;
  static QCoro::Task<void> writeWhenFree(CommunicationManager* link, QString command, std::shared_ptr<State> state);
  std::shared_ptr<State> m_state;
  QObject m_context;
};

// When (ms since the epoch) the simulator received the first command line holding text, among the lines from
// index from of its timeline on.
std::optional<qint64> arrivalOf(const DeviceSimulatorProcess& sim, const QByteArray& text, qsizetype from = 0);
// The same for the last such line.
std::optional<qint64> lastArrivalOf(const DeviceSimulatorProcess& sim, const QByteArray& text, qsizetype from = 0);

}  // namespace testsupport
