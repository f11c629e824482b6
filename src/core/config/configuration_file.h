#pragma once
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>

// The descriptor of one local or cloud configuration file. Pages change its fields in place, so it is
// shared (ConfigurationFilePtr) between the current-device state and the pages.
class ConfigurationFile {
 public:
  // Device model id → model code, in the order of the model list.
  using ModelCodeMap = QList<std::pair<int, QString>>;

  QString name;
  QString modelCode;
  QString lastModified;
  int id = -1;  // cloud file id; -1 for a local file
  QString createtimestamp;
  QString path;
  bool isCloud = false;
  std::optional<QString> description;
  int modelId = -1;
  bool isTemp = false;
  QString originFilePath;
  QString fileKey;
  bool isNew = false;
  int businessType = 7;
  // The configuration-command texts the editor wrote into the working copy on its own (a file without any gets
  // the model's defaults when it is opened); never saved.
  std::optional<QStringList> filledCommands;
  // The instructions an edit changed that the working copy could not take (a value their command needs is
  // missing); leaving asks while there are any. Never saved.
  QSet<qint64> unwrittenEdits;

  // The descriptor of a local file from its meta, or from its name (model_part_name_description_settings.json)
  // when it has no meta or cannot be read. Never fails; a file whose time cannot be read gets empty dates.
  static ConfigurationFile fromFile(const QString& path, const ModelCodeMap& models);
};

using ConfigurationFilePtr = std::shared_ptr<ConfigurationFile>;
