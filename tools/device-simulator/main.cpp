// A tracker on a pseudo-terminal: answers commands from a model file, records what it received, and can be
// unplugged and plugged back. Control lines on standard input; events on standard output.
//
//   device-simulator --model tests/fixtures/device/tx418n.json --link /tmp/ttyKORVANE [--record received.bin]
//   (with --record, received.bin.times gets "<ms since the epoch> <command>" for every command line received, and
//   received.bin.<IMEI> what the device of that IMEI received while it was plugged)
//   device-simulator --hold /tmp/ttyKORVANE        (holds the port open like another program would)
//
// Control lines: unplug | plug [imei DIGITS | model FILE] | stall | resume | send TEXT | raw HEX | chunks MS:HEX ... |
// stream BYTES [BYTES_PER_SECOND] | talk LINES [LINES_PER_SECOND [TEXT]] | parameter NAME | pieces SIZE GAP_MS | baud |
// quit
// (talk: the device sends LINES lines of its own, TEXT (default "LOG") and a running number, each ending in CR LF,
// paced to LINES_PER_SECOND (0: all at once) and between its replies, which queue behind what it has not yet
// written, never inside a reply going out in pieces; paced talk waits while the line is full (the tool has not
// read what it holds) and goes on at its pace once the line has room; answers "talking LINES" at once and
// "ok talk" once the last is written or queued; a TEXT holding "{n}" has the number there and ends as the model's
// replies do, its lineEnding; "talk 0" stops the talk)
// (pieces: every later reply in pieces of SIZE bytes, GAP_MS apart, over a model plugged in later too; 0 0: whole;
// answers "ok pieces")
// (send adds CR LF, raw sends the bytes alone; chunks sends each chunk at its offset in ms from the line's arrival,
// then answers "ok chunks")
// (plug imei / plug model: plugged back as another device, with another IMEI or the replies of another model
// file; answers "ok plug <IMEI>")
// (baud: "baud N", the line speed the tool opened the port at, read while it holds the port; 0 while unplugged)
// (stall: stop reading what the tool writes, so its writes back up; resume: read again)
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "device_script.h"

namespace {

void say(const QString& line) {
  const QByteArray bytes = line.toUtf8() + '\n';
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
  std::fflush(stdout);
}

class PtyDevice : public QObject {
 public:
  PtyDevice(DeviceScript script, QString link, QString recordPath)
      : m_script(std::move(script)), m_link(std::move(link)), m_recordPath(std::move(recordPath)) {
    if (!m_recordPath.isEmpty()) {
      m_record.setFileName(m_recordPath);
      if (!m_record.open(QIODevice::WriteOnly | QIODevice::Truncate))
        say(QStringLiteral("error cannot write record file"));
      m_timeline.setFileName(m_recordPath + QStringLiteral(".times"));
      if (!m_timeline.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        say(QStringLiteral("error cannot write timeline file"));
    }
    m_stream.setInterval(10);
    connect(&m_stream, &QTimer::timeout, this, [this] { paceStream(); });
    m_talk.setInterval(5);
    connect(&m_talk, &QTimer::timeout, this, [this] { paceTalk(); });
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, [this] {
      if (m_line.isEmpty()) return;
      noteArrival(QDateTime::currentMSecsSinceEpoch(), m_line);
      handleLine(std::exchange(m_line, QByteArray()));
    });
  }
  ~PtyDevice() override { unplug(); }

  bool plug() {
    if (m_master >= 0) return true;
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
      if (master >= 0) ::close(master);
      say(QStringLiteral("error pseudo-terminal: %1").arg(QString::fromLocal8Bit(strerror(errno))));
      return false;
    }
    const QByteArray slaveName = ptsname(master);
    // Keeping our own slave descriptor open keeps the master readable while the tool has the port closed.
    const int slave = ::open(slaveName.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave >= 0) {
      termios tio{};
      tcgetattr(slave, &tio);
      cfmakeraw(&tio);
      tcsetattr(slave, TCSANOW, &tio);
    }
    const QByteArray tmp = QFile::encodeName(m_link) + ".new";
    ::unlink(tmp.constData());
    if (::symlink(slaveName.constData(), tmp.constData()) != 0 ||
        ::rename(tmp.constData(), QFile::encodeName(m_link).constData()) != 0) {
      say(QStringLiteral("error link %1: %2").arg(m_link, QString::fromLocal8Bit(strerror(errno))));
      ::close(master);
      if (slave >= 0) ::close(slave);
      return false;
    }
    m_master = master;
    m_slave = slave;
    m_readNotifier = new QSocketNotifier(master, QSocketNotifier::Read, this);
    m_readNotifier->setEnabled(!m_stalled);
    connect(m_readNotifier, &QSocketNotifier::activated, this, [this] { readMaster(); });
    m_writeNotifier = new QSocketNotifier(master, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] { flush(); });
    openDeviceRecord();
    return true;
  }

  // Plugged back as another device: the script (or only its IMEI) is replaced while unplugged.
  bool plugAs(const QString& how, const QString& value, QString* error) {
    if (how == QLatin1String("imei")) {
      if (value.isEmpty()) {
        *error = QStringLiteral("no IMEI given");
        return false;
      }
      unplug();
      m_script.setImei(value);
    } else if (how == QLatin1String("model")) {
      DeviceScript script;
      if (!script.load(value, error)) return false;
      unplug();
      m_script = std::move(script);
      if (m_pieces) m_script.setPieces(m_pieces->first, m_pieces->second);
    } else {
      *error = QStringLiteral("plug takes imei DIGITS or model FILE");
      return false;
    }
    return plug();
  }

  QString imei() const { return m_script.imei(); }
  void setPieces(int size, int gapMs) {
    m_pieces = std::make_pair(size, gapMs);
    m_script.setPieces(size, gapMs);
  }

  void unplug() {
    if (m_master < 0) return;
    ::unlink(QFile::encodeName(m_link).constData());
    delete m_readNotifier;
    delete m_writeNotifier;
    m_readNotifier = nullptr;
    m_writeNotifier = nullptr;
    ::close(m_master);
    if (m_slave >= 0) ::close(m_slave);
    m_deviceRecord.close();
    m_master = -1;
    m_slave = -1;
    m_out.clear();
    m_outAt = 0;
    m_line.clear();
    m_idle.stop();
    m_stream.stop();
    m_streamLeft = 0;
    m_talk.stop();
    m_talkLeft = 0;
    m_repliesInPieces = 0;
    ++m_generation;
  }

  bool plugged() const { return m_master >= 0; }

  void setStalled(bool stalled) {
    m_stalled = stalled;
    if (m_readNotifier) m_readNotifier->setEnabled(!stalled);
    if (!stalled && m_master >= 0) readMaster();
  }

  void send(const QByteArray& bytes) {
    if (m_master < 0) return;
    m_out += bytes;
    flush();
  }

  void stream(qint64 total, qint64 perSecond) {
    m_streamLeft = total;
    m_streamIndex = 0;
    m_streamRate = perSecond;
    if (perSecond > 0) {
      m_stream.start();
    } else {
      appendStream(total);
    }
  }

  void talk(qint64 lines, qint64 perSecond, const QByteArray& text) {
    m_talkLeft = lines;
    m_talkSent = 0;
    m_talkPacedFrom = 0;
    m_talkRate = perSecond;
    m_talkText = text.isEmpty() ? QByteArray("LOG") : text;
    say(QStringLiteral("talking %1").arg(lines));
    if (perSecond > 0) {
      m_talkClock.start();
      m_talk.start();
    } else {
      appendTalk(lines);
    }
  }

  QString parameter(const QString& name) const { return m_script.parameter(name); }
  void setAnswer(const QString& command, const QList<QString>& lines, bool once) {
    m_script.setAnswer(command, lines, once);
  }
  void setDelay(int delayMs) { m_script.setDelay(delayMs); }

  // The pair shares one set of terminal settings: what the tool opened the port at.
  qint64 baudRate() const {
    termios tio{};
    if (m_slave < 0 || tcgetattr(m_slave, &tio) != 0) return 0;
    switch (cfgetospeed(&tio)) {
      case B1200: return 1200;
      case B2400: return 2400;
      case B4800: return 4800;
      case B9600: return 9600;
      case B19200: return 19200;
      case B38400: return 38400;
      case B57600: return 57600;
      case B115200: return 115200;
      case B230400: return 230400;
      case B460800: return 460800;
      case B921600: return 921600;
      default: return -1;
    }
  }

 private:
  void appendStream(qint64 count) {
    count = std::min(count, m_streamLeft);
    QByteArray block(count, Qt::Uninitialized);
    for (qint64 i = 0; i < count; ++i) block[i] = static_cast<char>((m_streamIndex + i) % 251);
    m_streamIndex += count;
    m_streamLeft -= count;
    send(block);
    if (m_streamLeft == 0) {
      m_stream.stop();
      m_streamDone = true;
      flush();
    }
  }

  void paceStream() { appendStream(std::max<qint64>(1, m_streamRate / 100)); }

  void appendTalk(qint64 count) {
    count = std::min(count, m_talkLeft);
    QByteArray block;
    // A text with "{n}" is a line framed as the model frames its replies ("*QS,POS,{n}#" of a device that sends no
    // line end): the number goes there and the model's line ending follows.
    const bool framed = m_talkText.contains("{n}");
    for (qint64 i = 0; i < count; ++i) {
      const QByteArray number = QByteArray::number(m_talkSent + i);
      block +=
          framed ? QByteArray(m_talkText).replace("{n}", number) + m_script.lineEnding() : m_talkText + number + "\r\n";
    }
    m_talkSent += count;
    m_talkLeft -= count;
    if (!block.isEmpty()) send(block);
    if (m_talkLeft == 0) {
      m_talk.stop();
      say(QStringLiteral("ok talk"));
    }
  }

  // The lines due by now at the rate asked for, however late the timer comes.
  // A reply still going out in pieces is not cut by a line of talk: the talk due meanwhile follows it.
  // The talk never outruns the line, as a device's serial line paces what it sends: while the line still holds what
  // the tool has not read, no talk is added, and the pace starts again from the moment it has room. So a tool that
  // reads slowly (a busy machine) finds a reply behind at most what the line holds, never behind seconds of talk
  // queued here.
  void paceTalk() {
    if (m_repliesInPieces > 0) return;
    if (m_outAt < m_out.size()) {
      m_talkClock.start();
      m_talkPacedFrom = m_talkSent;
      return;
    }
    appendTalk(m_talkClock.elapsed() * m_talkRate / 1000 - (m_talkSent - m_talkPacedFrom));
  }

  void flush() {
    if (m_master < 0) return;
    while (m_outAt < m_out.size()) {
      const ssize_t n = ::write(m_master, m_out.constData() + m_outAt, static_cast<size_t>(m_out.size() - m_outAt));
      if (n <= 0) break;
      m_outAt += n;
    }
    if (m_outAt >= m_out.size()) {
      m_out.clear();
      m_outAt = 0;
      if (m_streamDone) {
        m_streamDone = false;
        say(QStringLiteral("ok stream"));
      }
    } else if (m_outAt > 65536) {
      m_out.remove(0, m_outAt);
      m_outAt = 0;
    }
    m_writeNotifier->setEnabled(m_outAt < m_out.size());
  }

  void readMaster() {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(m_master, buffer, sizeof buffer);
      if (n <= 0) break;
      const QByteArray bytes(buffer, n);
      const qint64 arrivedMs = QDateTime::currentMSecsSinceEpoch();
      for (QFile* record : {&m_record, &m_deviceRecord}) {
        if (!record->isOpen()) continue;
        record->write(bytes);
        record->flush();
      }
      for (const char c : bytes) {
        if (c == '\r' || c == '\n') {
          if (!m_line.isEmpty()) {
            noteArrival(arrivedMs, m_line);
            handleLine(std::exchange(m_line, QByteArray()));
          }
        } else {
          m_line += c;
        }
      }
    }
    if (!m_line.isEmpty() && m_script.idleEndsCommandMs() > 0) m_idle.start(m_script.idleEndsCommandMs());
  }

  // What one device receives, beside the whole record: appended to while a device of its IMEI is plugged.
  void openDeviceRecord() {
    if (m_recordPath.isEmpty()) return;
    m_deviceRecord.setFileName(m_recordPath + QLatin1Char('.') + m_script.imei());
    if (!m_deviceRecord.open(QIODevice::WriteOnly | QIODevice::Append))
      say(QStringLiteral("error cannot write the device's record file"));
  }

  // The timeline beside the record: one line per command, "<ms since the epoch> <command>", at the read in which
  // its line ending arrived.
  void noteArrival(qint64 arrivedMs, const QByteArray& line) {
    if (!m_timeline.isOpen()) return;
    m_timeline.write(QByteArray::number(arrivedMs) + ' ' + line + '\n');
    m_timeline.flush();
  }

  void sendPiece(const QByteArray& chunk, int inFlight) {
    m_repliesInPieces += inFlight;
    send(chunk);
  }

  void handleLine(const QByteArray& line) {
    if (m_script.echo()) send(line + m_script.lineEnding());
    const DeviceScript::Answer answer = m_script.answer(QString::fromLatin1(line));
    const QList<QByteArray> chunks = m_script.serialChunks(answer);
    const int generation = m_generation;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    int at = answer.delayMs;
    // A reply still going out in pieces is not interleaved with the next one: the device sends one after another.
    if (m_piecesUntil > now) at = std::max<int>(at, static_cast<int>(m_piecesUntil - now) + m_script.chunkGapMs());
    if (chunks.size() > 1) m_piecesUntil = now + at + (chunks.size() - 1) * m_script.chunkGapMs();
    // Precise timers: Qt makes a timer of 2 s or more coarse (5 % early or late), which sent the pieces of a late
    // reply out of order.
    // While a reply goes out in pieces (from its first to its last), the device's talk waits.
    for (qsizetype i = 0; i < chunks.size(); ++i) {
      const int inFlight = chunks.size() < 2 ? 0 : i == 0 ? 1 : i + 1 == chunks.size() ? -1 : 0;
      if (at == 0) {
        sendPiece(chunks[i], inFlight);
      } else {
        QTimer::singleShot(at, Qt::PreciseTimer, this, [this, chunk = chunks[i], generation, inFlight] {
          if (generation == m_generation) sendPiece(chunk, inFlight);
        });
      }
      at += m_script.chunkGapMs();
    }
    if (answer.restart) {
      QTimer::singleShot(at + 50, Qt::PreciseTimer, this, [this, ms = answer.restartMs] {
        unplug();
        say(QStringLiteral("unplugged"));
        QTimer::singleShot(ms, this, [this] {
          if (plug()) say(QStringLiteral("plugged"));
        });
      });
    }
  }

  DeviceScript m_script;
  // When the last piece of the reply being sent goes out (ms since the epoch).
  qint64 m_piecesUntil = 0;
  // Replies whose first piece went out and whose last has not yet.
  int m_repliesInPieces = 0;
  // Replies in pieces as the "pieces" control line set them, kept over a model plugged in later.
  std::optional<std::pair<int, int>> m_pieces;
  QString m_link;
  QString m_recordPath;
  QFile m_record;
  QFile m_deviceRecord;
  QFile m_timeline;
  int m_master = -1;
  int m_slave = -1;
  int m_generation = 0;
  bool m_stalled = false;
  QSocketNotifier* m_readNotifier = nullptr;
  QSocketNotifier* m_writeNotifier = nullptr;
  QByteArray m_out;
  qsizetype m_outAt = 0;
  QByteArray m_line;
  QTimer m_stream;
  QTimer m_idle;
  qint64 m_streamLeft = 0;
  qint64 m_streamIndex = 0;
  qint64 m_streamRate = 0;
  bool m_streamDone = false;
  QTimer m_talk;
  QElapsedTimer m_talkClock;
  qint64 m_talkLeft = 0;
  qint64 m_talkSent = 0;
  // The lines sent when the pace last started again (the clock's start).
  qint64 m_talkPacedFrom = 0;
  qint64 m_talkRate = 0;
  QByteArray m_talkText;
};

class Control : public QObject {
 public:
  explicit Control(std::function<void(const QString&)> handler) : m_handler(std::move(handler)) {
    m_notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readInput(); });
  }

 private:
  void readInput() {
    char buffer[1024];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      m_notifier->setEnabled(false);
      return;
    }
    m_pending.append(buffer, n);
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
      const QString line = QString::fromUtf8(m_pending.left(end)).trimmed();
      m_pending.remove(0, end + 1);
      if (!line.isEmpty()) m_handler(line);
    }
  }

  std::function<void(const QString&)> m_handler;
  QSocketNotifier* m_notifier;
  QByteArray m_pending;
};

int hold(const QString& path) {
  QSerialPort port(path);
  if (!port.open(QIODevice::ReadWrite)) {
    say(QStringLiteral("error %1").arg(port.errorString()));
    return 1;
  }
  say(QStringLiteral("held %1").arg(path));
  Control control([](const QString& line) {
    if (line == QLatin1String("quit")) QCoreApplication::quit();
  });
  return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Simulated tracker on a pseudo-terminal"));
  parser.addHelpOption();
  parser.addOption({QStringLiteral("model"), QStringLiteral("Model file (JSON)."), QStringLiteral("file")});
  parser.addOption(
      {QStringLiteral("link"), QStringLiteral("Stable path of the port (a symlink)."), QStringLiteral("path")});
  parser.addOption({QStringLiteral("record"), QStringLiteral("File that receives every byte the device receives."),
                    QStringLiteral("file")});
  parser.addOption(
      {QStringLiteral("hold"), QStringLiteral("Only open this port and hold it."), QStringLiteral("path")});
  parser.process(app);

  if (parser.isSet(QStringLiteral("hold"))) return hold(parser.value(QStringLiteral("hold")));
  if (!parser.isSet(QStringLiteral("model")) || !parser.isSet(QStringLiteral("link"))) parser.showHelp(2);

  DeviceScript script;
  QString error;
  if (!script.load(parser.value(QStringLiteral("model")), &error)) {
    say(QStringLiteral("error %1").arg(error));
    return 1;
  }
  PtyDevice device(std::move(script), parser.value(QStringLiteral("link")), parser.value(QStringLiteral("record")));
  if (!device.plug()) return 1;

  Control control([&device](const QString& line) {
    const QString verb = line.section(QLatin1Char(' '), 0, 0);
    const QString rest = line.section(QLatin1Char(' '), 1);
    if (verb == QLatin1String("unplug")) {
      device.unplug();
      say(QStringLiteral("ok unplug"));
    } else if (verb == QLatin1String("stall") || verb == QLatin1String("resume")) {
      device.setStalled(verb == QLatin1String("stall"));
      say(QStringLiteral("ok ") + verb);
    } else if (verb == QLatin1String("plug") && rest.isEmpty()) {
      say(device.plug() ? QStringLiteral("ok plug ") + device.imei() : QStringLiteral("error plug"));
    } else if (verb == QLatin1String("plug")) {
      QString error;
      if (device.plugAs(rest.section(QLatin1Char(' '), 0, 0), rest.section(QLatin1Char(' '), 1), &error)) {
        say(QStringLiteral("ok plug ") + device.imei());
      } else {
        say(QStringLiteral("error plug ") + error);
      }
    } else if (verb == QLatin1String("send")) {
      device.send(rest.toLatin1() + "\r\n");
      say(QStringLiteral("ok send"));
    } else if (verb == QLatin1String("raw")) {
      device.send(QByteArray::fromHex(rest.toLatin1()));
      say(QStringLiteral("ok raw"));
    } else if (verb == QLatin1String("chunks")) {
      const QStringList parts = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
      int last = 0;
      for (const QString& part : parts) {
        const int at = part.section(QLatin1Char(':'), 0, 0).toInt();
        const QByteArray bytes = QByteArray::fromHex(part.section(QLatin1Char(':'), 1).toLatin1());
        last = std::max(last, at);
        QTimer::singleShot(at, Qt::PreciseTimer, &device, [&device, bytes] { device.send(bytes); });
      }
      QTimer::singleShot(last, Qt::PreciseTimer, &device, [] { say(QStringLiteral("ok chunks")); });
    } else if (verb == QLatin1String("stream")) {
      device.stream(rest.section(QLatin1Char(' '), 0, 0).toLongLong(),
                    rest.section(QLatin1Char(' '), 1, 1).toLongLong());
    } else if (verb == QLatin1String("talk")) {
      device.talk(rest.section(QLatin1Char(' '), 0, 0).toLongLong(), rest.section(QLatin1Char(' '), 1, 1).toLongLong(),
                  rest.section(QLatin1Char(' '), 2).toLatin1());
    } else if (verb == QLatin1String("pieces")) {
      device.setPieces(rest.section(QLatin1Char(' '), 0, 0).toInt(), rest.section(QLatin1Char(' '), 1, 1).toInt());
      say(QStringLiteral("ok pieces"));
    } else if (verb == QLatin1String("baud")) {
      say(QStringLiteral("baud %1").arg(device.baudRate()));
    } else if (verb == QLatin1String("parameter")) {
      say(QStringLiteral("parameter %1").arg(device.parameter(rest)));
    } else if (verb == QLatin1String("delay")) {
      device.setDelay(rest.toInt());
      say(QStringLiteral("ok delay"));
    } else if (verb == QLatin1String("answer")) {
      // answer COMMAND|LINE|LINE...: the command's reply lines from now on; answer COMMAND: the model's again;
      // answer once COMMAND|LINE...: those lines for its next arrival only.
      const bool once = rest.startsWith(QLatin1String("once "));
      QList<QString> lines = rest.mid(once ? 5 : 0).split(QLatin1Char('|'));
      const QString command = lines.takeFirst();
      device.setAnswer(command, lines, once);
      say(QStringLiteral("ok answer ") + command);
    } else if (verb == QLatin1String("quit")) {
      QCoreApplication::quit();
    } else {
      say(QStringLiteral("error unknown control line: %1").arg(line));
    }
  });
  say(QStringLiteral("ready %1").arg(parser.value(QStringLiteral("link"))));
  return QCoreApplication::exec();
}
