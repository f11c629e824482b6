#include "support/child_process.h"

#include <QFile>

#include <sys/prctl.h>
#include <unistd.h>

namespace testsupport {

void endWithThisProgram(QProcess& process, int signal) {
  const pid_t parent = ::getpid();
  process.setChildProcessModifier([parent, signal] {
    ::prctl(PR_SET_PDEATHSIG, signal);
    // This program may have ended between the fork and the line above: no signal would come then.
    if (::getppid() != parent) ::_exit(1);
  });
}

bool processEnded(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return true;
  // "pid (name) state …": the name may hold blanks and parentheses, the state follows the last ")".
  const QByteArray line = stat.readAll();
  const qsizetype close = line.lastIndexOf(')');
  return close < 0 || line.mid(close + 2, 1) == "Z";
}

}  // namespace testsupport
