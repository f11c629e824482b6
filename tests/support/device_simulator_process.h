#pragma once
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport {

inline constexpr int kSimulatorWaitMs = 20000;

// The device simulator (tools/device-simulator) as a real process on a pseudo-terminal, for tests.
class DeviceSimulatorProcess {
 public:
  // model: a fixture path relative to the source tree.
  explicit DeviceSimulatorProcess(const QString& model = QStringLiteral("tests/fixtures/device/tx418n.json"));
  ~DeviceSimulatorProcess();

  // Starts it and waits until its port exists.
  bool start();
  // The stable path of its port (a symlink in the test's working directory).
  QString link() const { return m_link; }
  // Every byte it has received so far.
  QByteArray received() const;
  // Waits until it has received at least count bytes.
  bool waitForReceived(qsizetype count, int timeoutMs = 3000) const;
  // One command line it received, with the time (ms since the epoch) its line ending arrived.
  struct Arrival {
    qint64 atMs = 0;
    QByteArray command;
  };
  // Every command line received so far, in order.
  QList<Arrival> timeline() const;
  bool unplug();
  bool plug();
  // Plugged back as another device: with another IMEI, or answering from another model file (a fixture path, or an
  // absolute path such as a test's own copy of a fixture).
  bool plugAsImei(const QString& imei);
  bool plugAsModel(const QString& model);
  // What the device of an IMEI received while it was plugged.
  QByteArray receivedBy(const QString& imei) const;
  // Stops reading what the tool writes (its writes back up in the port) and starts again.
  bool stall();
  bool resume();
  // Sends one control line and waits for an output line starting with expect; returns that line. The wait ends as
  // soon as the line comes: the limit is long so that a loaded machine is not taken for a silent simulator.
  QString control(const QString& line, const QString& expect, int timeoutMs = kSimulatorWaitMs);
  // Waits for an output line starting with expect (lines already seen count too).
  QString waitForLine(const QString& expect, int timeoutMs = kSimulatorWaitMs);
  qint64 pid() const { return m_process.processId(); }

 private:
  void readOutput();

  QProcess m_process;
  QString m_model;
  QString m_link;
  QString m_record;
  QByteArray m_pending;
  QStringList m_lines;
};

}  // namespace testsupport
