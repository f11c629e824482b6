/*
 * Keeps the settings of a command run within their bounds. The setters ignore a value out of
 * range, configure feeds optional values to them, and normalized repairs a value whose public
 * fields were filled without them. replyWindow and toJson read the fields as they stand, so
 * settings filled directly should go through normalized first.
 */
#include "core/runner/command_run_settings.h"

#include "core/app/diagnostics.h"
#include "core/runner/reply_matcher.h"
#include "core/util/reply_window.h"

namespace {
// Both bounds are included: a send interval of 0 or 5000 ms passes, 5001 does not.
bool within(int value, int low, int high) { return value >= low && value <= high; }
}  // namespace

void CommandRunSettings::setCommandSendInterval(int milliseconds) {
  if (!within(milliseconds, kMinSendIntervalMs, kMaxSendIntervalMs)) return;
  commandSendInterval = milliseconds;
  diag(QStringLiteral("🔧 Setting command send interval: %1 milliseconds").arg(milliseconds));
}

void CommandRunSettings::setResponseTimeWindow(int seconds) {
  if (!within(seconds, kMinTimeWindowS, kMaxTimeWindowS)) return;
  responseTimeWindow = seconds;
  diag(QStringLiteral("🔧 Setting response time window: %1 seconds").arg(seconds));
}

void CommandRunSettings::setResponseMatchingStrictness(int level) {
  if (!within(level, ReplyMatcher::lenient, ReplyMatcher::strict)) return;
  responseMatchingStrictness = level;
  diag(QStringLiteral("🔧 Set response matching strictness: %1 (0:lenient 1:standard 2:strict)").arg(level));
}

bool CommandRunSettings::configure(std::optional<int> commandSendInterval,
                                   std::optional<int> responseMatchingStrictness,
                                   std::optional<int> responseTimeWindow) {
  // The parameters hide the fields of the same names, so the fields change only through the
  // setters. One rejected value does not stop the others.
  if (commandSendInterval) setCommandSendInterval(*commandSendInterval);
  if (responseMatchingStrictness) setResponseMatchingStrictness(*responseMatchingStrictness);
  if (responseTimeWindow) setResponseTimeWindow(*responseTimeWindow);
  // Tests whether a value was given, not whether it was accepted: an interval of 0 counts, and so
  // does 6000, which the setter ignores.
  return commandSendInterval || responseMatchingStrictness || responseTimeWindow;
}

CommandRunSettings CommandRunSettings::normalized() const {
  const CommandRunSettings fallback = standard();
  CommandRunSettings kept = *this;
  // Each field falls back by itself: {300, 0, 2} becomes {300, 5, 2}.
  if (!within(commandSendInterval, kMinSendIntervalMs, kMaxSendIntervalMs)) {
    kept.commandSendInterval = fallback.commandSendInterval;
  }
  if (!within(responseTimeWindow, kMinTimeWindowS, kMaxTimeWindowS)) {
    kept.responseTimeWindow = fallback.responseTimeWindow;
  }
  if (!within(responseMatchingStrictness, ReplyMatcher::lenient, ReplyMatcher::strict)) {
    kept.responseMatchingStrictness = fallback.responseMatchingStrictness;
  }
  return kept;
}

Json CommandRunSettings::toJson() const {
  Json config = Json::object();
  config["responseMatchingStrictness"] = responseMatchingStrictness;
  config["responseTimeWindow"] = responseTimeWindow;
  config["commandSendInterval"] = commandSendInterval;
  return config;
}

std::chrono::milliseconds CommandRunSettings::replyWindow() const {
  return std::chrono::milliseconds(reply_window::scaledMs(responseTimeWindow * 1000));
}
