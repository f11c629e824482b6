#pragma once
#include <QString>
#include <QStringList>

#include "core/update/update_state.h"

// What the update settings page's card shows for a state, decided in this order: the error, the newest item of the
// selected channel when the last check found an update, else the note that the version is the latest. Any feed
// content gives a card: an item's missing or odd fields show as empty texts, no changes or no button.
struct UpdateCard {
  enum class Kind { error, update, latest };
  enum class Action { none, install, download };

  Kind kind = Kind::latest;
  QString errorText;

  bool mandatory = false;
  QString versionLine;  // "New Version: " + version + "+" + "shortVersion"
  QString channel;      // the item's channel, as the feed spells it
  QString dateLine;     // "Release Date: " + date
  QStringList changes;  // "• [type] message" or "• message"
  bool downloading = false;
  double progress = 0;
  QString progressText;  // "Downloading: NN%"
  bool hasButton = false;
  bool buttonEnabled = false;
  QString buttonLabel;
  Action action = Action::none;
  QString url;
  QString checksum;

  static UpdateCard forState(const UpdateState& state);
  bool operator==(const UpdateCard&) const = default;
  // The badge of a channel: its name in upper case; stable ones are green, the others orange.
  QString channelBadge() const { return channel.toUpper(); }
  bool isStableChannel() const { return channel == QLatin1String("stable"); }
};
