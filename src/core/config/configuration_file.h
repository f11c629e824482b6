#pragma once
#include <QString>
#include <memory>
#include <optional>

// The descriptor of one local or cloud configuration file. Pages change its fields in place, so it is
// shared (ConfigurationFilePtr) between the current-device state and the pages.
class ConfigurationFile {
 public:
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
};

using ConfigurationFilePtr = std::shared_ptr<ConfigurationFile>;
