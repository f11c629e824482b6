#pragma once
// The descriptor of a local configuration file from content already read (defined beside
// ConfigurationFile::fromFile), so that a scan reads and checks each file once.
#include "core/config/configuration_file.h"
#include "core/util/json.h"

// value: the file's JSON as json::readFileKeeping(path, "meta") gives it (the meta is all that is looked at).
ConfigurationFile configurationFileFromContent(const QString& path, const Json& value,
                                               const ConfigurationFile::ModelCodeMap& models);
