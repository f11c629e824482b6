/*
 * Runs the device simulator as a child process and talks to it in lines: commands go to its
 * standard input, answers come back on its standard output, and the bytes it received are read
 * from its record files. readOutput collects whole answer lines in m_lines, and waitForLine takes
 * the wanted one out, which is how control pairs a command with its answer. start has to succeed
 * before commands are sent.
 */
#include "support/device_simulator_process.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "support/child_process.h"
#include "support/harness.h"

namespace testsupport {

namespace {
int nextIndex() {
  static int index = 0;
  return ++index;
}
}  // namespace

DeviceSimulatorProcess::DeviceSimulatorProcess(const QString& model) : m_model(sourcePath(model)) {
  const int index = nextIndex();
  // The number keeps the link and record paths of several simulators in one test program apart:
  // the first gets received-1.bin, the second received-2.bin.
  m_link = workDir() + QStringLiteral("/ttyKORVANE%1").arg(index);
  m_record = workDir() + QStringLiteral("/received-%1.bin").arg(index);
  QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readOutput(); });
  m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  endWithThisProgram(m_process);
}

DeviceSimulatorProcess::~DeviceSimulatorProcess() {
  if (m_process.state() == QProcess::NotRunning) return;
  m_process.write("quit\n");
  // A simulator that ignores quit for 2 seconds is killed, and the second wait collects it before
  // the QProcess is destroyed.
  if (!m_process.waitForFinished(2000)) {
    m_process.kill();
    m_process.waitForFinished(2000);
  }
}

bool DeviceSimulatorProcess::start() {
  m_process.start(
      binary(QStringLiteral("device-simulator")),
      {QStringLiteral("--model"), m_model, QStringLiteral("--link"), m_link, QStringLiteral("--record"), m_record});
  if (!m_process.waitForStarted(kSimulatorWaitMs)) return false;
  return !waitForLine(QStringLiteral("ready")).isEmpty() && QFileInfo::exists(m_link);
}

void DeviceSimulatorProcess::readOutput() {
  // A read may end in the middle of a line, so the rest waits in m_pending: "ok pl" and then
  // "ug\n" give the one line "ok plug".
  m_pending += m_process.readAllStandardOutput();
  qsizetype end;
  while ((end = m_pending.indexOf('\n')) >= 0) {
    m_lines << QString::fromUtf8(m_pending.left(end)).trimmed();
    m_pending.remove(0, end + 1);
  }
}

QString DeviceSimulatorProcess::waitForLine(const QString& expect, int timeoutMs) {
  QString found;
  const bool seen = QTest::qWaitFor(
      [&] {
        for (qsizetype i = 0; i < m_lines.size(); ++i) {
          if (m_lines[i].startsWith(expect)) {
            // Taking the line out stops it from answering a later wait for the same text; other
            // lines stay for their own waits.
            found = m_lines.takeAt(i);
            return true;
          }
        }
        // An ended process stops the wait early; found is still empty then, so the caller sees the
        // same result as after a timeout.
        return m_process.state() == QProcess::NotRunning;
      },
      timeoutMs);
  return seen ? found : QString();
}

QString DeviceSimulatorProcess::control(const QString& line, const QString& expect, int timeoutMs) {
  m_process.write(line.toUtf8() + '\n');
  return waitForLine(expect, timeoutMs);
}

bool DeviceSimulatorProcess::unplug() {
  return !control(QStringLiteral("unplug"), QStringLiteral("ok unplug")).isEmpty() && !QFileInfo::exists(m_link);
}

bool DeviceSimulatorProcess::plug() {
  // Answers are matched by their beginning, so "ok unplug" does not pass for "ok plug".
  return !control(QStringLiteral("plug"), QStringLiteral("ok plug")).isEmpty() && QFileInfo::exists(m_link);
}

bool DeviceSimulatorProcess::plugAsImei(const QString& imei) {
  return !control(QStringLiteral("plug imei ") + imei, QStringLiteral("ok plug")).isEmpty() &&
         QFileInfo::exists(m_link);
}

bool DeviceSimulatorProcess::plugAsModel(const QString& model) {
  const QString path = QFileInfo(model).isAbsolute() ? model : sourcePath(model);
  return !control(QStringLiteral("plug model ") + path, QStringLiteral("ok plug")).isEmpty() &&
         QFileInfo::exists(m_link);
}

QByteArray DeviceSimulatorProcess::receivedBy(const QString& imei) const {
  QFile file(m_record + QLatin1Char('.') + imei);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool DeviceSimulatorProcess::stall() { return !control(QStringLiteral("stall"), QStringLiteral("ok stall")).isEmpty(); }

bool DeviceSimulatorProcess::resume() {
  return !control(QStringLiteral("resume"), QStringLiteral("ok resume")).isEmpty();
}

QByteArray DeviceSimulatorProcess::received() const {
  QFile file(m_record);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<DeviceSimulatorProcess::Arrival> DeviceSimulatorProcess::timeline() const {
  QList<Arrival> arrivals;
  QFile file(m_record + QStringLiteral(".times"));
  if (!file.open(QIODevice::ReadOnly)) return arrivals;
  for (const QByteArray& line : file.readAll().split('\n')) {
    const qsizetype blank = line.indexOf(' ');
    // This skips the empty piece after the last newline. A line "1520 abc" is split at its first
    // blank into 1520 and "abc", and later blanks stay in the data.
    if (blank <= 0) continue;
    arrivals.append({line.left(blank).toLongLong(), line.mid(blank + 1)});
  }
  return arrivals;
}

bool DeviceSimulatorProcess::waitForReceived(qsizetype count, int timeoutMs) const {
  // count is the size of the whole record, not of what is new: to wait for 10 more bytes after 40,
  // pass 50.
  return QTest::qWaitFor([&] { return received().size() >= count; }, timeoutMs);
}

}  // namespace testsupport
