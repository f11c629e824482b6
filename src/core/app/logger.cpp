#include "core/app/logger.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <utility>

#include "core/app/diagnostics.h"
#include "core/util/clock.h"
#include "core/util/log_line.h"
#include "core/util/regular_file.h"
#include "core/util/service_slot.h"

namespace {
constexpr qint64 kMsPerDay = 86'400'000;
constexpr qint64 kKeptDays = 3;

QString isoLocalTime(const QDateTime& time) { return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")); }

// One entry is one line, whoever calls: a line break inside the message is written as "\n".
QString stamped(const QString& message) {
  return QLatin1Char('[') + isoLocalTime(clock_source::now()) + QStringLiteral("] ") + log_line::oneLine(message) +
         QLatin1Char('\n');
}

// A log name's text before its first ".", read as an ISO-8601 date or date-time (local without a zone).
std::optional<QDateTime> readNameAsTime(const QString& stem) {
  if (stem.size() == 10) {
    const QDate date = QDate::fromString(stem, Qt::ISODate);
    if (date.isValid()) return date.startOfDay();
  }
  if (stem.size() == 8) {
    const QDate compact = QDate::fromString(stem, QStringLiteral("yyyyMMdd"));
    if (compact.isValid()) return compact.startOfDay();
  }
  const QDateTime time = QDateTime::fromString(stem, Qt::ISODate);
  if (time.isValid()) return time;
  return std::nullopt;
}

ServiceSlot<Logger> g_logger("Logger");
}  // namespace

void Logger::initInstance() { g_logger.create(new Logger()); }

void Logger::freeInstance() { g_logger.free(); }

Logger& Logger::instance() { return g_logger.get(); }

Logger::~Logger() {
  if (m_attached) setDiagnosticSink(std::move(m_previousSink));
}

void Logger::attachToDiagnostics() {
  init();
  const DiagnosticSink previous = setDiagnosticSink([this](const QString& line) {
    if (!line.isNull()) log(line);
  });
  if (!m_attached) m_previousSink = previous;
  m_attached = true;
}

void Logger::keepUntilOpen(const QString& message) { m_kept.append(stamped(message).toUtf8()); }

void Logger::init() {
  if (m_initialized) return;
  const QString folder = QDir::current().absoluteFilePath(QStringLiteral("log"));
  // The log and its clean-up stay in the tool's own folder: through a link they would write, and delete dated
  // files, wherever it leads.
  if (QFileInfo(folder).isSymLink()) {
    consoleLine(QStringLiteral("Log system initialization failed: a link, not a folder: ") + folder);
    return;
  }
  if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
    consoleLine(QStringLiteral("Log system initialization failed: cannot create folder ") + folder);
    return;
  }
  m_logFile = folder + QLatin1Char('/') + clock_source::now().date().toString(Qt::ISODate) + QStringLiteral(".log");
  cleanOldLogs(folder);
  m_initialized = true;
  consoleLine(QStringLiteral("Log system initialization completed"));
  consoleLine(QStringLiteral("Log file location: ") + m_logFile);
  for (const QByteArray& line : std::exchange(m_kept, {})) writeToFile(line);
}

void Logger::cleanOldLogs(const QString& folder) {
  const QDateTime now = clock_source::now();
  // Every entry is collected before any is deleted.
  const QFileInfoList entries =
      QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  for (const QFileInfo& entry : entries) {
    if (!entry.isFile() || entry.isSymLink()) continue;
    const auto time = readNameAsTime(entry.fileName().section(QLatin1Char('.'), 0, 0));
    if (!time) continue;
    const qint64 ageDays = (now.toMSecsSinceEpoch() - time->toMSecsSinceEpoch()) / kMsPerDay;
    if (ageDays <= kKeptDays) continue;
    QFile file(entry.absoluteFilePath());
    if (!file.remove()) {
      consoleLine(QStringLiteral("Failed to clean up old logs: ") + file.errorString());
      return;
    }
    consoleLine(QStringLiteral("Old log file deleted: ") + entry.absoluteFilePath());
  }
}

void Logger::log(const QString& message) {
  if (!m_initialized) init();
  const QString line = stamped(message);
  consoleLine(line);
  if (m_initialized) writeToFile(line.toUtf8());
}

void Logger::writeToFile(const QByteArray& line) {
  if (!m_file.isOpen()) {
    // Unbuffered: each line goes to the system with one write, nothing waits in this process. Only a regular
    // file is opened: a FIFO in its place would keep the window from ever starting, and a link would append the
    // lines to a file elsewhere.
    QString error;
    if (!regular_file::open(m_file, m_logFile, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                            regular_file::kNoLimit, &error, regular_file::Links::refuse)) {
      consoleLine(QStringLiteral("Failed to write log to file: ") + error);
      return;
    }
  }
  if (m_file.write(line) != line.size()) {
    // The line is lost; the next line opens the file again.
    consoleLine(QStringLiteral("Failed to write log to file: ") + m_file.errorString());
    m_file.close();
  }
}
