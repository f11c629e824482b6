/*
 * Builds, recognises, reads and writes the JSON form of a configuration file. Reading goes through
 * commandsOf, which accepts either the full file or a bare array of commands and leaves the array
 * itself to command_list. Both writers turn a Json, such as the one make builds, into bytes and
 * return the result of readable_json_file::write.
 */
#include "core/config/configuration_file_layout.h"

#include "core/api/models/record_json.h"
#include "core/util/readable_json_file.h"

namespace configuration_file_layout {

Json make(const Meta& meta, const CommandList& commands) {
  Json metaJson = Json::object();
  metaJson["name"] = meta.name.toStdString();
  metaJson["description"] = meta.description.toStdString();
  metaJson["modelCode"] = meta.modelCode.toStdString();
  metaJson["imei"] = record_json::toJson(meta.imei);
  metaJson["createtimestamp"] = meta.createtimestamp.toStdString();
  Json file = Json::object();
  file["meta"] = std::move(metaJson);
  file["commands"] = command_list::toJson(commands);
  return file;
}

bool isConfigurationFile(const Json& value) {
  return value.is_object() && value.contains("meta") && value.contains("commands");
}

EntryKind entryKind(const Json& entry) {
  if (!entry.is_object()) return EntryKind::other;
  const auto flag = entry.find("isConfigCommand");
  // An entry {"name": "x"} and one with "isConfigCommand": null both end here as custom, while
  // "isConfigCommand": 1 fails the boolean test below and is other.
  if (flag == entry.end() || flag->is_null()) return EntryKind::custom;
  if (!flag->is_boolean()) return EntryKind::other;
  return flag->get<bool>() ? EntryKind::config : EntryKind::custom;
}

std::optional<CommandList> commandsOf(const Json& value, QString* error) {
  if (isConfigurationFile(value)) {
    // error must point to a string here, as it is written without a test; only the writers let it
    // be null.
    if (!value["meta"].is_object()) {
      *error = QStringLiteral("\"meta\" is not an object but %1").arg(record_json::typeName(value["meta"]));
      return std::nullopt;
    }
    return command_list::fromJson(value["commands"], error);
  }
  return command_list::fromJson(value, error);
}

bool writeCompact(const QString& path, const Json& file, QString* error) {
  return readable_json_file::write(path, json::dump(file).toUtf8(), error);
}

bool writeIndented(const QString& path, const Json& file, QString* error) {
  QByteArray text = json::dumpIndented(file);
  // The indent is for reading by eye; a file it would put beyond the reader's limit is written compact.
  if (text.size() > json::kMaxBytes) text = json::dump(file).toUtf8();
  return readable_json_file::write(path, text, error);
}

}  // namespace configuration_file_layout
