#include "core/runner/command_item.h"

namespace {
// Reads key as text into out; absent and null leave out empty. False on another type.
bool readText(const Json& map, const char* key, std::optional<QString>* out, QString* error) {
  const auto it = map.find(key);
  if (it == map.end() || it->is_null()) return true;
  if (!it->is_string()) {
    *error = QStringLiteral("type error: \"%1\" must be a text").arg(QLatin1String(key));
    return false;
  }
  *out = QString::fromStdString(it->get<std::string>());
  return true;
}

bool readBool(const Json& map, const char* key, bool fallback, bool* out, QString* error) {
  *out = fallback;
  const auto it = map.find(key);
  if (it == map.end() || it->is_null()) return true;
  if (!it->is_boolean()) {
    *error = QStringLiteral("type error: \"%1\" must be a bool").arg(QLatin1String(key));
    return false;
  }
  *out = it->get<bool>();
  return true;
}

bool readTextList(const Json& map, const char* key, std::optional<QStringList>* out, QString* error) {
  const auto it = map.find(key);
  if (it == map.end() || it->is_null()) return true;
  const QString wrong = QStringLiteral("type error: \"%1\" must be a list of texts").arg(QLatin1String(key));
  if (!it->is_array()) {
    *error = wrong;
    return false;
  }
  QStringList list;
  for (const Json& entry : *it) {
    if (!entry.is_string()) {
      *error = wrong;
      return false;
    }
    list << QString::fromStdString(entry.get<std::string>());
  }
  *out = list;
  return true;
}
}  // namespace

CommandItem CommandItem::withStatus(CommandStatus newStatus, const QString& newResponseText,
                                    std::optional<QDateTime> newSentTime) const {
  CommandItem next = *this;
  next.status = newStatus;
  next.responseText = newResponseText;
  if (newSentTime) next.sentTime = newSentTime;
  return next;
}

std::optional<CommandItem> CommandItem::fromCommandMap(const Json& map, QString* error) {
  if (!map.is_object()) {
    *error = QStringLiteral("type error: a command map must be a map");
    return std::nullopt;
  }
  CommandItem item;
  if (!readText(map, "commandContent", &item.commandContent, error) ||
      !readTextList(map, "executeFlags", &item.executeFlags, error) ||
      !readBool(map, "isNeedResponse", true, &item.isNeedResponse, error) ||
      !readText(map, "responseFormat", &item.responseFormat, error) ||
      !readText(map, "responseSplitter", &item.responseSplitter, error) ||
      !readBool(map, "isQueryCommand", false, &item.isQueryCommand, error) ||
      !readBool(map, "showQueryCmd", false, &item.showQueryCmd, error) ||
      !readText(map, "key", &item.key, error)) {
    return std::nullopt;
  }
  item.name = QStringLiteral("W: ") + item.commandContent.value_or(QString());
  return item;
}
