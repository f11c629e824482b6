#pragma once
#include <chrono>
#include <optional>

#include "core/util/json.h"

// How one command run is paced and how its replies are matched. Every run holds its own value, given when the
// run is made: a run never takes over the settings of an earlier one, and a caller that gives none gets the
// standard values.
struct CommandRunSettings {
  static constexpr int kMinSendIntervalMs = 0;
  static constexpr int kMaxSendIntervalMs = 5000;
  static constexpr int kMinTimeWindowS = 1;
  static constexpr int kMaxTimeWindowS = 30;

  // Milliseconds before every command but the first.
  int commandSendInterval = 100;
  // Seconds a reply is awaited, and the oldest a command may be when a reply is accepted for it.
  int responseTimeWindow = 5;
  // 0 lenient, 1 standard, 2 strict.
  int responseMatchingStrictness = 1;

  // 100 ms, 5 s, standard matching.
  static CommandRunSettings standard() { return {}; }
  // 300 ms, 3 s, strict matching.
  static CommandRunSettings strict() { return {300, 3, 2}; }

  // Each takes a value within its bounds (and logs it); any other value leaves the setting as it is.
  void setCommandSendInterval(int milliseconds);
  void setResponseTimeWindow(int seconds);
  void setResponseMatchingStrictness(int level);
  // The given values through the setters above. True when any value was given.
  bool configure(std::optional<int> commandSendInterval, std::optional<int> responseMatchingStrictness,
                 std::optional<int> responseTimeWindow);
  // The same settings with every value outside its bounds back at its standard value.
  CommandRunSettings normalized() const;

  // How long a command's reply is awaited (a test may shorten it where its device answers at once or never).
  std::chrono::milliseconds replyWindow() const;

  // {"responseMatchingStrictness", "responseTimeWindow", "commandSendInterval"}
  Json toJson() const;
  bool operator==(const CommandRunSettings&) const = default;
};
