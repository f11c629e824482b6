#pragma once
#include <qcoro/qcorotask.h>
#include <QString>

// What a download must hold to count: configuration files are objects, command lists may also be bare lists.
enum class JsonShape { Object, ObjectOrList };

// Downloads url and writes it to target atomically once it is complete: "" then, else why not. An address that is
// not http or https is refused unread (web_address::refusal). An answer outside 200–299, one that is not JSON of
// the accepted shape (an error page), or one beyond the JSON reader's limits (cut off once it passes the size
// limit), or one that does not end within its TransferDeadline, is a failure and leaves target as it was. Progress
// is logged as "Download progress: N%" while the total size is known.
QCoro::Task<QString> downloadJsonFile(QString url, QString target, JsonShape accepted);
