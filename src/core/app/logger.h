#pragma once
#include <QFile>
#include <QList>
#include <QString>

#include "core/app/diagnostics.h"

// The main window's application log: "log/YYYY-MM-DD.log" under the working directory (the date of the
// start), one "[local ISO time] text" line per diagnostic line, each echoed to the console. The file stays
// open for the whole run and every line is handed to the system before the next one is written, so a crash
// loses nothing already logged. Logs more than 3 whole days old are deleted at start. The logger never
// fails towards its callers: its own problems go to the console.
class Logger {
 public:
  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one.
  static void initInstance();
  static void freeInstance();
  static Logger& instance();
  Logger() = default;
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Prepares the folder, chooses this run's file and cleans old logs; after a success it does nothing.
  // A failure is written to the console and the next log() tries again.
  void init();
  // init, then every diagnostic line of the process comes here until this logger goes (the sink it replaced
  // comes back then).
  void attachToDiagnostics();
  // A line from before the log opened (the services are made before the main window may open it): kept with
  // its time and written to the file first when the log opens. A window that never opens the log drops it.
  void keepUntilOpen(const QString& message);
  bool isInitialized() const { return m_initialized; }
  // Writes one line (initialising first when needed); without a log file the line reaches the console only.
  void log(const QString& message);
  // Absolute path of this run's file ("" before a successful init).
  QString logFilePath() const { return m_logFile; }

 private:
  void cleanOldLogs(const QString& folder);
  void writeToFile(const QByteArray& line);

  bool m_initialized = false;
  QString m_logFile;
  QFile m_file;
  QList<QByteArray> m_kept;
  bool m_attached = false;
  DiagnosticSink m_previousSink;
};
