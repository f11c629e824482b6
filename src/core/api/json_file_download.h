#pragma once
#include <QString>
#include <qcoro/qcorotask.h>

// Downloads url into target + ".part" and renames it to target once it is complete: "" then, else why not. An
// answer outside 200–299, or one that is neither a JSON object nor a JSON list (an error page), is a failure and
// leaves target as it was. Progress is logged as "Download progress: N%" while the total size is known.
QCoro::Task<QString> downloadJsonFile(QString url, QString target);
