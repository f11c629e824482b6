#include "core/config/config_device_read.h"

#include <QScopeGuard>
#include <algorithm>

#include "core/api/language_provider.h"
#include "core/app/common_flag_provider.h"
#include "core/app/diagnostics.h"
#include "core/config/base_config_page_state.h"
#include "core/config/config_device_wake_up.h"
#include "core/config/config_run_items.h"
#include "core/config/current_device_provider.h"
#include "core/config/device_identity.h"
#include "core/link/communication_manager.h"
#include "core/runner/command_progress_dialog_manager.h"
#include "core/util/clock.h"
#include "core/util/pause.h"

QCoro::Task<void> ConfigDeviceRead::read(QPointer<BaseConfigPageState> page, bool forced, quint64 target) {
  CommunicationManager& link = *page->m_services.link;
  // Querying from here, the wake-ups and the wait for the link included: Save as waits for a page still reading.
  page->m_queryTarget = target;
  if (page->m_flags) page->m_flags->setIsQuerying(true);
  const QPointer<CommonFlagProvider> flags(page->m_flags);
  const auto released = qScopeGuard([page, target, flags] {
    if (page) {
      page->releaseQuerying(target);
    } else if (flags) {
      // The page has gone with its read: nothing of it queries any more.
      flags->setIsQuerying(false);
    }
  });
  for (int attempt = 1; attempt <= BaseConfigPageState::kReadAttempts; ++attempt) {
    const bool unknown = !device_identity::known(link);
    LinkLease::HoldPtr conversation;
    // A named argument: GCC 12 destroys a conditional temporary inside co_await twice.
    const DeviceItemPtr device = page->m_device ? page->m_device->currentDevice() : nullptr;
    if ((forced || unknown) && link.connectionType() == ConnectionType::serial) {
      conversation = co_await config_device_wake_up::beforeRead(link, device, BaseConfigPageState::kLogEnablePauseMs,
                                                                BaseConfigPageState::kWakeUpPauseMs, page.data());
      if (!page || target != page->m_target) co_return;
      if (!conversation) break;
    }
    if (unknown) {
      device_identity::Asked asked =
          co_await device_identity::ask(link, device, *page->m_services.config, std::move(conversation), page.data());
      if (!page || target != page->m_target) co_return;
      if (asked.outcome != device_identity::Outcome::named) {
        page->m_readFailure = device_identity::whyNotTaken(asked, page->m_language);
        ToastService::showError(page->m_services.ui, page->m_readFailure);
        co_return page->dropShownValues();
      }
      conversation = std::move(asked.conversation);
    }
    const Outcome outcome = co_await run(page, forced, target, std::move(conversation));
    if (outcome == Outcome::done || !page || target != page->m_target) co_return;
    if (outcome == Outcome::linkBusy) break;
    co_await page->m_services.progressDialogs->runsEnded();
    if (!page || target != page->m_target) co_return;
  }
  page->releaseQuerying(target);
  page->m_readFailure = translateOrKey(page->m_language, QStringLiteral("gui_deviceLinkBusy"));
  page->showError(QStringLiteral("gui_deviceLinkBusy"));
}

QCoro::Task<ConfigDeviceRead::Outcome> ConfigDeviceRead::run(QPointer<BaseConfigPageState> page, bool forced,
                                                             quint64 target, LinkLease::HoldPtr conversation) {
  page->m_queryTarget = target;
  if (page->m_flags) page->m_flags->setIsQuerying(true);
  const QList<InstructionDetailVO> queryable = config_run_items::queryable(page->m_instructions);
  const bool anyShown = std::any_of(page->m_instructions.begin(), page->m_instructions.end(),
                                    [](const InstructionDetailVO& i) { return i.showQueryCmd == 1; });
  if (queryable.isEmpty() && anyShown) {
    page->showError(QStringLiteral("gui_noQueryInstructionsAvailable"));
    page->releaseQuerying(target);
    co_return Outcome::done;
  }
  const QList<CommandItem> queries = config_run_items::queryItems(queryable);
  page->setLoading(true);
  // The read of a group left a moment ago ends first (its replies go nowhere).
  while (page->m_runActive) {
    co_await clock_source::pause(BaseConfigPageState::kRunWaitPollMs);
    if (!page) co_return Outcome::done;
    if (target != page->m_target) {
      page->releaseQuerying(target);
      co_return Outcome::done;
    }
  }
  const DeviceItemPtr device = page->m_device ? page->m_device->currentDevice() : nullptr;
  const QString readOf = page->deviceIdentity();
  const quint64 stream = page->m_services.link->receivedStreamBreaks();
  page->m_runActive = true;
  const BackgroundRunResult run = co_await page->m_services.progressDialogs->executeCommandsInBackground(
      queries, config_run_items::runSettings(device), std::move(conversation));
  if (!page) co_return Outcome::done;
  page->m_runActive = false;
  if (target != page->m_target) {
    diag(QStringLiteral("Device read of a group no longer shown: its replies are dropped"));
    page->releaseQuerying(target);
    co_return Outcome::done;
  }
  // Nothing was read: the form, the caches and the store keep what they hold.
  if (run.refused) co_return run.run.started ? Outcome::linkBusy : Outcome::runnerTaken;
  if (page->deviceIdentity() != readOf && !device_identity::onlyLostSince(*page->m_services.link, stream)) {
    // The device on the link changed during the read (or may have: the link came back): what came back is no one's.
    diag(QStringLiteral("Device read of a device no longer connected: its replies are dropped"));
    page->m_readFailure = translateOrKey(page->m_language, QStringLiteral("gui_deviceNotIdentified"));
    page->dropShownValues();
    page->releaseQuerying(target);
    co_return Outcome::done;
  }
  // This run's replies alone: nothing sent, nothing read.
  const QMap<QString, QString> replies = run.run.responseData;
  diag(QStringLiteral("Received response mapping: key count: %1").arg(replies.size()));
  for (auto it = replies.constBegin(); it != replies.constEnd(); ++it)
    diag(it.key() + QStringLiteral(": ") + it.value());
  if (run.succeeded && forced) page->showSuccess(QStringLiteral("gui_querySuccessful"));
  // Only what a query's own reply said changes what the store holds for it.
  page->m_answeredQueries = config_run_items::answeredQueries(run.run);
  co_await page->_parseResponseAndUpdateUI(replies, queryable, false);
  if (!page) co_return Outcome::done;
  if (!run.succeeded) page->showError(QStringLiteral("gui_queryPartialFailed"));
  page->setLoading(false);
  page->releaseQuerying(target);
  co_return Outcome::done;
}
