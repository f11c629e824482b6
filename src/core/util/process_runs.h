#pragma once
#include <QtGlobal>

// Whether a process with this id runs now (also one of another user). Tells files and sockets that a killed
// process left behind from those of a running one.
bool processRuns(qint64 pid);
