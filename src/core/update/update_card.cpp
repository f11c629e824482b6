/*
 * Turns an update state into everything the card shows, reading the state without changing it. An
 * error ends the work first, then the lack of an item to show; past those two exits the texts come
 * from the feed item, and the button comes last, from the per-channel download flags and the
 * item's address.
 */
#include "core/update/update_card.h"

#include <cmath>

#include "core/update/update_feed.h"

namespace {
QString textOf(const Json& item, const char* key) { return json::stringOr(item, key); }

QStringList changeLines(const Json& item) {
  QStringList lines;
  const auto changes = item.find("changes");
  if (changes == item.end() || !changes->is_array()) return lines;
  for (const Json& change : *changes) {
    if (!change.is_object()) continue;
    const auto type = change.find("type");
    // A null type counts as no type, so type "fix" with message "Crash" gives "• [fix] Crash" and
    // a null type gives "• Crash".
    const QString prefix = type != change.end() && !type->is_null()
                               ? QStringLiteral("[") + textOf(change, "type") + QStringLiteral("] ")
                               : QString();
    lines << QStringLiteral("• ") + prefix + textOf(change, "message");
  }
  return lines;
}
}  // namespace

UpdateCard UpdateCard::forState(const UpdateState& state) {
  UpdateCard card;
  if (!state.error.isEmpty()) {
    card.kind = Kind::error;
    card.errorText = state.error;
    return card;
  }
  // hasUpdate alone is not enough: the item is looked up again for the channel now selected, and
  // when that channel has none the card stays at latest.
  const Json item = state.hasUpdate && state.updateInfo
                        ? update_feed::newestItem(*state.updateInfo, state.currentPlatform, state.selectedChannel)
                        : Json(nullptr);
  if (item.is_null()) return card;

  card.kind = Kind::update;
  // Only a JSON true makes the update mandatory; the text "true" or the number 1 does not.
  card.mandatory = item.value("mandatory", Json(false)) == Json(true);
  card.versionLine =
      QStringLiteral("New Version: ") + textOf(item, "version") + QLatin1Char('+') + textOf(item, "shortVersion");
  card.channel = textOf(item, "updateChannel");
  card.dateLine = QStringLiteral("Release Date: ") + textOf(item, "date");
  card.changes = changeLines(item);
  card.downloading = state.channelDownloadingStatus.value(card.channel, false);
  card.progress = state.downloadProgress;
  // The text is rounded while progress keeps the exact fraction: 0.456 shows as 46%.
  card.progressText =
      QStringLiteral("Downloading: ") + QString::number(std::lround(state.downloadProgress * 100)) + QLatin1Char('%');

  const auto url = item.find("url");
  card.url = url != item.end() && url->is_string() ? QString::fromStdString(url->get<std::string>()) : QString();
  const auto checksum = item.find("checksum");
  card.checksum = checksum != item.end() && checksum->is_string() ? QString::fromStdString(checksum->get<std::string>())
                                                                  : QString();
  // A running download wins over a finished one, and its button stays disabled with no action, so
  // it cannot start a second download.
  if (card.downloading) {
    card.hasButton = true;
    card.buttonLabel = QStringLiteral("Downloading...");
  } else if (state.channelDownloadCompleteStatus.value(card.channel, false)) {
    card.hasButton = card.buttonEnabled = true;
    card.buttonLabel = QStringLiteral("Install now (Korvane will close)");
    card.action = Action::install;
  } else if (url != item.end() && url->is_string()) {
    card.hasButton = card.buttonEnabled = true;
    card.buttonLabel = card.mandatory ? QStringLiteral("Download Required Update") : QStringLiteral("Download Update");
    card.action = Action::download;
  }
  return card;
}
