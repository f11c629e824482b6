/*
 * Builds a file's descriptor from its JSON meta object, or from its name when there is no such
 * object, then finds the model id by the model code. fromFile reads the file and passes the value
 * on to configurationFileFromContent, which takes the dates from the path in either case.
 */
#include "core/config/configuration_file.h"

#include <QDateTime>
#include <QFileInfo>

#include "core/config/configuration_file_content.h"
#include "core/util/json_member.h"

namespace {
// The older layout: model, another part, name and description joined by "_", then "_settings.json".
void readFileName(const QFileInfo& info, ConfigurationFile* file) {
  QString base = info.completeBaseName();
  if (base.endsWith(QStringLiteral("_settings"))) base.chop(9);
  const QStringList parts = base.split(QLatin1Char('_'));
  // Example: "A1_x_Front_two_doors_settings.json" gives model "A1", name "Front" and description
  // "two_doors"; the second part is dropped.
  if (parts.size() >= 4) {
    file->modelCode = parts[0];
    file->name = parts[2];
    file->description = parts.mid(3).join(QLatin1Char('_'));
  } else if (parts.size() >= 2) {
    file->modelCode = parts[0];
    file->name = parts[1];
    // With three parts nothing is dropped: "A1_Front_door" gives name "Front" and description
    // "door".
    file->description = parts.size() == 3 ? parts[2] : QString();
  } else {
    file->name = base;
  }
}
}  // namespace

ConfigurationFile ConfigurationFile::fromFile(const QString& path, const ModelCodeMap& models) {
  // Only the meta is built: a file's commands (thousands in a large one) are checked, never kept.
  return configurationFileFromContent(path, json::readFileKeeping(path, "meta"), models);
}

ConfigurationFile configurationFileFromContent(const QString& path, const Json& value,
                                               const ConfigurationFile::ModelCodeMap& models) {
  ConfigurationFile file;
  file.path = path;
  const QFileInfo info(path);
  const QDateTime modified = info.lastModified();
  const QString modifiedDate = modified.isValid() ? modified.toString(QStringLiteral("yyyy-MM-dd")) : QString();
  file.lastModified = modified.isValid() ? modified.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString();

  if (value.is_object() && value.contains("meta") && value["meta"].is_object()) {
    const Json& meta = value["meta"];
    file.name = json::stringOr(meta, "name");
    file.modelCode = json::stringOr(meta, "modelCode");
    // A missing or null description stays unset, unlike a two-part file name, which sets an empty
    // one.
    if (meta.contains("description") && !meta["description"].is_null()) {
      file.description = json::stringOr(meta, "description");
    }
    file.createtimestamp = json::stringOr(meta, "createtimestamp", modifiedDate);
  } else {
    readFileName(info, &file);
    file.createtimestamp = modifiedDate;
  }
  // The first entry with the code wins; without a match modelId stays -1.
  for (const auto& [modelId, code] : models) {
    if (code == file.modelCode) {
      file.modelId = modelId;
      break;
    }
  }
  return file;
}
