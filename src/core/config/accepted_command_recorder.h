#pragma once
#include <QHash>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include "core/config/command_config.h"
#include "core/config/config_codec.h"
#include "core/runner/command_item.h"
#include "core/util/json.h"

class CommonFlagProvider;
class CommunicationManager;
class ConfigManager;
class CurrentDeviceProvider;

// Records what a run that changes the device's configuration had the device take, at the moment the device accepts
// each command: a configuration page's apply (the command as the configuration command of the device, in the
// command store, and its values in the page cache of its instruction type, which the page reads when it is shown
// again) and the sidebar's apply after an import (each imported configuration command into the store by the
// import's rule). The progress dialog's run holds it, so nothing waits for the page: the technician may leave it at
// any moment of the run. A command the device refused or never answered is not recorded, and nothing is recorded
// where it would land elsewhere: the store only while it holds the commands of the model and IMEI it held when the
// apply began (a file opened in the editor moves it to the file's), the cache only in the entry the page had then
// (or a new one outside the file mode), and the entry the page kept in its place if it showed itself from its cache
// during the run. An imported command the device accepted is told to the page of its type
// (CommonFlagProvider::notifyCommandAccepted).
class AcceptedCommandRecorder {
 public:
  // typeId and configType: the page's instruction type (whose cache takes the values; none: only the store is
  // written) and title; modelCode: the device's model, stored with each command. The store's model and IMEI in
  // use now are the device's.
  // link: the device link the run goes over (its received stream when the apply began is kept).
  AcceptedCommandRecorder(ConfigManager* store, const CommunicationManager* link, CommonFlagProvider* flags,
                          CurrentDeviceProvider* device, std::optional<qint64> typeId, QString configType,
                          QString modelCode);

  // A command of the run (its row keyed by the instruction id) and the values (item form) the apply gave.
  void expect(const config_codec::GeneratedCommand& command, const Json& values);
  // An imported configuration command and the run's row that sends it; typeId: the instruction type of the
  // setting it sets, whose page shows it once the device accepted it.
  void expectImported(const CommandItem& row, const CommandConfig& command, std::optional<qint64> typeId);
  // The run's row the device accepted (known by its key and command text): its command into the store and its
  // instruction's values into the cache, once. A row not expected records nothing.
  void accepted(const CommandItem& row);

 private:
  struct Expected {
    CommandConfig command;
    Json values;
    bool imported = false;
    std::optional<qint64> typeId;
  };
  // The store still holds the commands of the model and IMEI it held when the apply began, and the link's received
  // stream is still the one the apply began in (CommunicationManager::receivedStreamBreaks).
  bool sameDevice() const;
  static QString rowIdentity(const std::optional<QString>& key, const QString& commandText);
  void recordInStore(const Expected& expected);

  QPointer<ConfigManager> m_store;
  QPointer<CommonFlagProvider> m_flags;
  QPointer<CurrentDeviceProvider> m_device;
  std::optional<qint64> m_typeId;
  QString m_configType;
  QString m_modelCode;
  std::shared_ptr<Json> m_cached;
  std::optional<QString> m_storeModel;
  std::optional<QString> m_storeImei;
  QPointer<const CommunicationManager> m_link;
  quint64 m_stream = 0;
  // By row identity; rows of one identity (the same command twice) are recorded in order.
  QHash<QString, QList<Expected>> m_expected;
};
