#pragma once
#include <QFile>
#include <QString>

// The main window's application log: "log/YYYY-MM-DD.log" under the working directory (the date of the
// start), one "[local ISO time] text" line per diagnostic line, each echoed to the console. The file stays
// open for the whole run and every line is handed to the system before the next one is written, so a crash
// loses nothing already logged. Logs more than 3 whole days old are deleted at start. The logger never
// fails towards its callers: its own problems go to the console.
class Logger {
 public:
  static Logger& instance();
  Logger() = default;
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Prepares the folder, chooses this run's file and cleans old logs; after a success it does nothing.
  // A failure is written to the console and the next log() tries again.
  void init();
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
};
