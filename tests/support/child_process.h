#pragma once
#include <QProcess>
#include <csignal>

namespace testsupport {

// Makes process (set up before its start) receive signal when this test program ends, however it ends: a failed
// await, a crash, or the sanitizers' leak check, which ends the program without running a destructor. A child
// left running keeps its port or pseudo-terminal and holds up the run that started it.
void endWithThisProgram(QProcess& process, int signal = SIGTERM);

// Whether the process of pid has ended (gone, or ended and not yet collected by its new parent).
bool processEnded(qint64 pid);

}  // namespace testsupport
