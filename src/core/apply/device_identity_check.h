#pragma once
#include <qcoro/qcorotask.h>
#include <QString>
#include <functional>
#include <optional>

#include "core/link/device_item.h"

class CommunicationManager;

// The two questions the apply page asks a device before anything is written to it, through the link's data
// listeners and sendCommand only: whether it answers as the file's model, and its IMEI. Each call holds the link's
// conversation and registers its listener for its own length, and lets go of both on every way out.
namespace device_identity_check {

// The labels under which the listeners are registered.
inline const QString kModelCheckLabel = QStringLiteral("设备型号校验");
inline const QString kImeiCheckLabel = QStringLiteral("IMEI信息收集");

// Polled after every wait: true ends the call without an answer (the page has gone).
using Stop = std::function<bool()>;

struct ModelAnswer {
  bool matches = false;
  // The whole version line that was judged; none when no whole one came.
  std::optional<QString> versionLine;
  // Nothing was asked: another exchange kept the link past the lease's bound.
  bool linkBusy = false;
};

struct ImeiAnswer {
  std::optional<QString> imei;
  bool linkBusy = false;
};

// "GPSON" twice 500 ms apart for the QS600 family, "LOG,0", the model's log command, 1 s, "VERSION", then up to
// 5 s for a whole version line (one still being sent when the polls end is no answer). Commands carry the model's
// prefix and suffix only when its prefixSuffixEnabled is 1.
QCoro::Task<ModelAnswer> verifyModel(CommunicationManager* link, DeviceItemPtr item, Stop stop);
// "CHECK" with the given prefix and suffix, then up to 5 s for a whole line that names an IMEI of 15 digits.
QCoro::Task<ImeiAnswer> collectImei(CommunicationManager* link, std::optional<QString> prefix,
                                    std::optional<QString> suffix, Stop stop);

}  // namespace device_identity_check
