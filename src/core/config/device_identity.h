#pragma once
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "core/link/device_item.h"
#include "core/link/link_lease.h"

class CommunicationManager;
class ConfigManager;
class CoreUi;
class LanguageProvider;

// Who the device on the link is, in its own words: the answer to "CHECK" names its IMEI and its version. A link lost
// and back, or set up anew, may hold another device (CommunicationManager::isDeviceIdentified): until it has named
// itself as the workspace's model, nothing read from it is kept under the IMEI or model the workspace last knew.
namespace device_identity {

// Whether nothing on the link is unknown: no link set up, or its device has said who it is since the link last came
// back (CommunicationManager::isDeviceIdentified).
bool known(const CommunicationManager& link);

// What one whole line of a device's answer says of it, judged for the model of device.
struct Said {
  // The IMEI after "IMEI:" (15 digits, device_identity_rules::imeiAfterKey); none when the line names none.
  std::optional<QString> imei;
  // The text after "VERSION:" up to ";" or the line's end, trimmed; none without "VERSION:".
  std::optional<QString> version;
  // The version names the model or one of its aliases (device_identity_rules::namesModel).
  bool namesModel = false;
};
Said read(const QString& line, const DeviceItem& device);

// The device on the link named itself as device's model with imei: the record takes the IMEI; the command stores
// switch to it, then sync with the server, when they hold another model or IMEI (or resync asks for it); the link
// knows the device until its stream next starts afresh. context: what the sync is bound to.
void take(const QString& imei, const DeviceItemPtr& device, ConfigManager& store, CommunicationManager& link,
          QObject* context, bool resync = false);

enum class Outcome {
  named,       // a whole line named the model and an IMEI: taken
  otherModel,  // a whole line's version names another model: nothing taken
  noAnswer,    // no whole line with an IMEI and a version, the command not written, or the page gone
  linkBusy,    // the link's conversation was not to be had: nothing written
};

struct Asked {
  Outcome outcome = Outcome::noAnswer;
  // The version the answer gave (for the message that names another model).
  std::optional<QString> version;
  // The conversation the question was asked in, handed back for the read that follows.
  LinkLease::HoldPtr conversation;
};

// Why a device asked was not taken, for the technician (translated when language is given); empty when it was.
QString whyNotTaken(const Asked& asked, const LanguageProvider* language);

// Asks the device on the link who it is: "CHECK" (in the model's prefix and suffix when the model uses them), within
// conversation (taken first when none is given), its answer heard out within a command run's reply window; the
// line naming an IMEI and a version is judged, and taken (take) when it names the model.
QCoro::Task<Asked> ask(CommunicationManager& link, DeviceItemPtr device, ConfigManager& store,
                       LinkLease::HoldPtr conversation, QPointer<QObject> context);

// Whether the link's received stream, stream when a read began, has since only been lost (a link not back): what the
// read got came before the loss, from the device it began with. False once it came back or was set up anew.
bool onlyLostSince(const CommunicationManager& link, quint64 stream);

// ask before a read of a device the link does not know: the conversation to read in when the device named the model;
// otherwise none, and the technician is told why (an error toast on ui).
QCoro::Task<LinkLease::HoldPtr> askBeforeRead(CommunicationManager& link, DeviceItemPtr device, ConfigManager& store,
                                              LinkLease::HoldPtr conversation, QPointer<QObject> context, CoreUi* ui,
                                              const LanguageProvider* language);

// The device a page's values belong to (model and IMEI, CommonFlagProvider::pageValuesDeviceOf); empty without a
// device. A device the link does not know is the unknown one of the link's current stream: never the IMEI last known.
QString valuesOwner(const DeviceItemPtr& device, const CommunicationManager& link);

}  // namespace device_identity
