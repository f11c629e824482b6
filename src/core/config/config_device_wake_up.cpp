#include "core/config/config_device_wake_up.h"

#include "core/app/diagnostics.h"
#include "core/link/communication_manager.h"
#include "core/runner/command_answer.h"
#include "core/util/pause.h"

namespace config_device_wake_up {

namespace {
const QString kAnswerLabel = QStringLiteral("WakeUpAnswer");

// One command in the model's prefix and suffix; its answer (or its window's end) is awaited, so it never reaches
// the next command's window, and then the device has pauseMs to itself.
QCoro::Task<bool> sendAndHear(CommunicationManager& link, DeviceItemPtr device, QString text, int pauseMs,
                              QPointer<QObject> context) {
  const QString sentForm = device->commandPrefix.value_or(QString()) + text + device->commandSuffix.value_or(QString());
  CommandAnswer answer(link, {text, sentForm}, kAnswerLabel);
  answer.written();
  const bool sent = co_await link.sendCommand(text, device->commandPrefix, device->commandSuffix);
  // Heard out even when the page has gone: the link is handed on only once nothing of the answer is still due.
  if (sent && !co_await answer.wait()) diag(QStringLiteral("No answer to %1 within its window").arg(text));
  if (!context) co_return sent;
  co_await clock_source::pause(pauseMs);
  co_return sent;
}

QCoro::Task<void> enableLog(CommunicationManager& link, DeviceItemPtr device, int pauseMs, QPointer<QObject> context) {
  diag(QStringLiteral("Sending log enable command"));
  if (device && !device->openLogCmd.isEmpty()) {
    co_await sendAndHear(link, device, device->openLogCmd, pauseMs, context);
    co_return;
  }
  co_await clock_source::pause(pauseMs);
}

QCoro::Task<void> gpsOn(CommunicationManager& link, DeviceItemPtr device, int pauseMs, QPointer<QObject> context) {
  diag(QStringLiteral("QS600 wake up"));
  for (int attempt = 1; attempt <= 2; ++attempt) {
    const bool sent = co_await sendAndHear(link, device, QStringLiteral("GPSON"), pauseMs, context);
    if (!context) co_return;
    if (!sent) diag(QStringLiteral("QS600 wake up failed on attempt %1").arg(attempt));
  }
}

// The lease for holder, or none once its wait is over: then nothing is written.
QCoro::Task<LinkLease::HoldPtr> takeWakeUpLink(CommunicationManager& link, QString holder) {
  LinkLease::HoldPtr conversation = co_await link.conversation().take(holder);
  if (!conversation) diag(QStringLiteral("%1: the device link stayed busy, nothing written").arg(holder));
  co_return conversation;
}

}  // namespace

bool isQs600Family(const DeviceItemPtr& device) { return device && device->isQs600Family(); }

QCoro::Task<LinkLease::HoldPtr> beforeRead(CommunicationManager& link, DeviceItemPtr device, int logPauseMs,
                                           int wakePauseMs, QPointer<QObject> context) {
  LinkLease::HoldPtr conversation = co_await takeWakeUpLink(link, QStringLiteral("configuration read"));
  if (!context || !conversation) co_return LinkLease::HoldPtr();
  co_await enableLog(link, device, logPauseMs, context);
  if (!context) co_return LinkLease::HoldPtr();
  if (isQs600Family(device)) co_await gpsOn(link, device, wakePauseMs, context);
  co_return conversation;
}

QCoro::Task<LinkLease::HoldPtr> sendGpsOn(CommunicationManager& link, DeviceItemPtr device, int pauseMs,
                                          QPointer<QObject> context) {
  LinkLease::HoldPtr conversation = co_await takeWakeUpLink(link, QStringLiteral("configuration apply"));
  if (!context || !conversation) co_return LinkLease::HoldPtr();
  co_await gpsOn(link, device, pauseMs, context);
  co_return conversation;
}

}  // namespace config_device_wake_up
