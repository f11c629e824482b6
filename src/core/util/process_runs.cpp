/*
 * Recognises leftovers of dead processes: processIdInName reads the id out of a file or socket
 * name, processRuns asks the system whether that id is alive.
 */
#include "core/util/process_runs.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#endif

qint64 processIdInName(QStringView name, QStringView prefix) {
  if (!name.startsWith(prefix)) return 0;
  const QStringView rest = name.mid(prefix.size());
  const qsizetype dash = rest.indexOf(QLatin1Char('-'));
  // The dash position is the digit count, so "12-0a1b2c3d" passes with dash 2 and 8 characters
  // after it. Ten digits at most keep pid from overflowing.
  if (dash < 1 || dash > 10 || rest.size() - dash - 1 != 8) return 0;
  qint64 pid = 0;
  for (const QChar c : rest.first(dash)) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return 0;
    pid = pid * 10 + (c.unicode() - '0');
  }
  for (const QChar c : rest.sliced(dash + 1)) {
    if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
      return 0;
  }
  return pid;
}

bool processRuns(qint64 pid) {
  if (pid <= 0) return false;
#ifdef Q_OS_WIN
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
  // Access denied still proves that the process exists.
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD exitCode = 0;
  const bool runs = GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE;
  CloseHandle(process);
  return runs;
#else
  // Signal 0 delivers nothing and only checks the id; a failure other than ESRCH, such as EPERM,
  // means that the process exists.
  return kill(pid_t(pid), 0) == 0 || errno != ESRCH;
#endif
}
