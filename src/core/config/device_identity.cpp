/*
 * Finds out which device is on the link by sending CHECK and judging the reply, and brings the
 * device record, the link and the command stores in line with it. askBeforeRead calls ask and
 * turns a failure into a toast; ask passes each reply line to read and, when the version fits the
 * model, calls take. The conversation hold travels with the result, so the read that follows can
 * go on in the same one. The link's count of stream breaks, compared before and after a wait,
 * tells whether the reply still speaks for the device now connected.
 */
#include "core/config/device_identity.h"

#include "core/api/language_provider.h"
#include "core/app/common_flag_provider.h"
#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "core/app/toast_service.h"
#include "core/config/config_manager.h"
#include "core/link/communication_manager.h"
#include "core/link/device_identity_rules.h"
#include "core/runner/command_answer.h"

namespace device_identity {

namespace {
const QString kHolder = QStringLiteral("device identity");
const QString kIdentityAnswerLabel = QStringLiteral("DeviceIdentityAnswer");

// Files the commands under the new IMEI's store and brings it in line with the server.
QCoro::Task<void> syncStoreForImei(ConfigManager& store, QString modelCode) {
  // The model switch is waited for before the sync, so that the sync works on this model's store.
  // modelCode is a copy because the caller does not wait for this task; store is a reference and
  // has to outlive it.
  co_await store.setCurrentDeviceModel(modelCode);
  co_await store.syncWithServer();
  diag(QStringLiteral("IMEI sync completed, loaded corresponding config file: ") + store.configFilePath());
  diag(QStringLiteral("Current custom command count: ") + QString::number(store.currentCustomCommands()->size()));
}
}  // namespace

// Having no link set up counts as known, so valuesOwner then still names the model and the IMEI of
// the device record.
bool known(const CommunicationManager& link) {
  return link.connectionType() == ConnectionType::none || link.isDeviceIdentified();
}

Said read(const QString& line, const DeviceItem& device) {
  Said said;
  if (line.contains(QLatin1String("IMEI:"))) said.imei = device_identity_rules::imeiAfterKey(line);
  const qsizetype at = line.indexOf(QLatin1String("VERSION:"));
  if (at < 0) return said;
  QString rest = line.mid(at + 8);
  // Both stops are tried in turn, so the earlier one in the text wins. From "VERSION: X1 ;REST"
  // the rest is " X1 ;REST", cut to " X1 " and trimmed to "X1".
  for (const QChar stop : {QLatin1Char(';'), QLatin1Char('\n')}) {
    const qsizetype end = rest.indexOf(stop);
    if (end >= 0) rest.truncate(end);
  }
  said.version = rest.trimmed();
  said.namesModel = device_identity_rules::namesModel(*said.version, device.modelCode, device.mcTypeAlias);
  return said;
}

void take(const QString& imei, const DeviceItemPtr& device, ConfigManager& store, CommunicationManager& link,
          QObject* context, bool resync) {
  // The record and the link are updated before the early return below, so they take the identity
  // even when the stores already match and no sync is started.
  device->imei = imei;
  link.deviceIdentified();
  if (!resync && store.currentDeviceImei() == imei && store.currentDeviceModelCode() == device->modelCode) return;
  diag(QStringLiteral("Default parsed IMEI: ") + imei);
  // The IMEI is set before the task starts, since the task itself sets only the model and then
  // syncs.
  store.setCurrentDeviceImei(imei);
  detachTask(context, "syncStoreForImei", syncStoreForImei(store, device->modelCode));
}

QString whyNotTaken(const Asked& asked, const LanguageProvider* language) {
  const auto text = [language](const char* key) { return translateOrKey(language, QString::fromLatin1(key)); };
  switch (asked.outcome) {
    case Outcome::named: return QString();
    case Outcome::otherModel:
      return text("gui_deviceIsAnotherModel") + QStringLiteral(": ") + asked.version.value_or(QString());
    case Outcome::linkBusy: return text("gui_deviceLinkBusy");
    case Outcome::noAnswer: break;
  }
  return text("gui_deviceNotIdentified");
}

QCoro::Task<Asked> ask(CommunicationManager& link, DeviceItemPtr device, ConfigManager& store,
                       LinkLease::HoldPtr conversation, QPointer<QObject> context) {
  Asked asked;
  if (!device) co_return asked;
  if (!conversation) {
    conversation = co_await link.conversation().take(kHolder);
    if (!context) co_return asked;
    if (!conversation) {
      diag(QStringLiteral("Device identity: the device link stayed busy, nothing written"));
      asked.outcome = Outcome::linkBusy;
      co_return asked;
    }
  }
  // Stored before the question goes out, so every return from here on hands the conversation back,
  // also when the device turns out to be another model.
  asked.conversation = conversation;
  const bool framed = device->usesPrefixSuffix();
  const std::optional<QString> prefix = framed ? device->commandPrefix : std::nullopt;
  const std::optional<QString> suffix = framed ? device->commandSuffix : std::nullopt;
  const QString check = QStringLiteral("CHECK");
  CommandAnswer answer(link, {check, prefix.value_or(QString()) + check + suffix.value_or(QString())},
                       kIdentityAnswerLabel, {QStringLiteral("IMEI:"), QStringLiteral("VERSION:")});
  answer.written();
  diag(QStringLiteral("Device identity: the link came back or was set up anew, asking who the device is"));
  // Read before the send, so a break during the send or during the wait for the reply shows as a
  // changed count.
  const quint64 stream = link.receivedStreamBreaks();
  const bool sent = co_await link.sendCommand(check, prefix, suffix);
  // Heard out even when the page has gone: the conversation is handed on only once nothing of the answer is due.
  if (sent) co_await answer.wait();
  // A port lost or opened meanwhile may hold another device than the one that answered.
  if (!context || !sent || link.receivedStreamBreaks() != stream) co_return asked;
  for (const QString& line : answer.lines()) {
    const Said said = read(line, *device);
    // A line with only one of the two is passed over. The first line holding both decides the
    // outcome, and later lines are not looked at.
    if (!said.imei || !said.version) continue;
    asked.version = said.version;
    if (!said.namesModel) {
      diag(QStringLiteral("Device identity: VERSION ") + *said.version + QStringLiteral(" is not a ") +
           device->modelCode);
      asked.outcome = Outcome::otherModel;
      co_return asked;
    }
    take(*said.imei, device, store, link, context.data());
    asked.outcome = Outcome::named;
    co_return asked;
  }
  diag(QStringLiteral("Device identity: no whole answer naming an IMEI and a version"));
  co_return asked;
}

QCoro::Task<LinkLease::HoldPtr> askBeforeRead(CommunicationManager& link, DeviceItemPtr device, ConfigManager& store,
                                              LinkLease::HoldPtr conversation, QPointer<QObject> context, CoreUi* ui,
                                              const LanguageProvider* language) {
  Asked asked = co_await ask(link, std::move(device), store, std::move(conversation), context);
  if (asked.outcome == Outcome::named) co_return std::move(asked.conversation);
  // The toast is shown only while the page that asked still exists; the caller gets an empty hold
  // either way and must not start its read.
  if (context) ToastService::showError(ui, whyNotTaken(asked, language));
  co_return LinkLease::HoldPtr();
}

// With stream 4 at the start of a read, a count of 5 and no connection gives true; a count of 5
// with a connection, or a count of 6, gives false.
bool onlyLostSince(const CommunicationManager& link, quint64 stream) {
  return link.receivedStreamBreaks() == stream + 1 && !link.isConnected();
}

QString valuesOwner(const DeviceItemPtr& device, const CommunicationManager& link) {
  if (!device) return QString();
  // For model "M1" and a count of 3 this gives "M1 / not known in stream 3". The count keeps
  // values read from an unknown device apart from those read after the next break.
  if (!known(link))
    return device->modelCode + QStringLiteral(" / not known in stream %1").arg(link.receivedStreamBreaks());
  return CommonFlagProvider::pageValuesDeviceOf(device->modelCode, device->imei);
}

}  // namespace device_identity
