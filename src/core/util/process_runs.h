#pragma once
#include <QStringView>
#include <QtGlobal>

// Whether a process with this id runs now (also one of another user). Tells files and sockets that a killed
// process left behind from those of a running one.
bool processRuns(qint64 pid);

// The process id in a name of the shape "<prefix><1 to 10 ASCII digits>-<8 lowercase hex digits>" (the files and
// sockets a process names after itself), or 0 when the name has another shape. Read without a regular expression:
// start-up scans folders with it, and the expression engine alone would add half a megabyte to an idle window.
qint64 processIdInName(QStringView name, QStringView prefix);
