#include "core/config/accepted_command_recorder.h"

#include "core/app/common_flag_provider.h"
#include "core/app/diagnostics.h"
#include "core/config/config_changes.h"
#include "core/config/config_form_values.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/link/communication_manager.h"

AcceptedCommandRecorder::AcceptedCommandRecorder(ConfigManager* store, const CommunicationManager* link,
                                                 CommonFlagProvider* flags, CurrentDeviceProvider* device,
                                                 std::optional<qint64> typeId, QString configType, QString modelCode)
    : m_store(store),
      m_flags(flags),
      m_device(device),
      m_typeId(typeId),
      m_configType(std::move(configType)),
      m_modelCode(std::move(modelCode)) {
  if (store) {
    m_storeModel = store->currentDeviceModelCode();
    m_storeImei = store->currentDeviceImei();
  }
  m_link = link;
  if (link) m_stream = link->receivedStreamBreaks();
  if (flags && typeId) m_cached = flags->cachedPageValues().value(static_cast<int>(*typeId));
}

QString AcceptedCommandRecorder::rowIdentity(const std::optional<QString>& key, const QString& commandText) {
  return key.value_or(QString()) + QLatin1Char('\n') + commandText;
}

void AcceptedCommandRecorder::expect(const config_codec::GeneratedCommand& command, const Json& values) {
  const QString key = QString::number(command.commandId);
  CommandConfig stored = config_codec::configCommandOf(command, m_configType, m_typeId);
  stored.deviceModelCode = m_modelCode;
  m_expected[rowIdentity(key, command.commandContent)].append(
      Expected{std::move(stored), config_changes::valuesOfInstructions(values, {key}), false, std::nullopt});
}

void AcceptedCommandRecorder::expectImported(const CommandItem& row, const CommandConfig& command,
                                             std::optional<qint64> typeId) {
  CommandConfig stored = command;
  stored.deviceModelCode = m_modelCode;
  m_expected[rowIdentity(row.key, row.commandContent.value_or(QString()))].append(
      Expected{std::move(stored), Json::object(), true, typeId});
}

bool AcceptedCommandRecorder::sameDevice() const {
  // A link lost and back (or set up anew) may hold another device, which takes the run's later commands.
  if (m_link && m_link->receivedStreamBreaks() != m_stream) return false;
  return !m_store || (m_store->currentDeviceModelCode() == m_storeModel && m_store->currentDeviceImei() == m_storeImei);
}

void AcceptedCommandRecorder::accepted(const CommandItem& row) {
  const auto found = m_expected.find(rowIdentity(row.key, row.commandContent.value_or(QString())));
  if (found == m_expected.end() || found->isEmpty()) return;
  const Expected expected = found->takeFirst();
  // Another device's store and page values are never written with this one's.
  if (!sameDevice()) {
    diag(QStringLiteral("Applied command not recorded, the device's command store or link is no longer in use: ") +
         expected.command.command);
    return;
  }
  if (expected.imported) {
    recordInStore(expected);
    if (m_flags && expected.typeId) {
      m_flags->notifyCommandAccepted(*expected.typeId, expected.command.commandKey.value_or(QString()),
                                     expected.command.command);
    }
    return;
  }
  // The page's cache entry as it was when the apply began, changed in place: the file tab's backup of the
  // device's state shares it, and the file editor's own cache never holds it.
  if (m_cached) *m_cached = config_form_values::withItemValues(*m_cached, expected.values);
  if (m_flags && m_typeId && !(m_device && m_device->isConfigFileMode())) {
    // The page showed itself from its cache during the run and kept a new entry in place of that one (or made the
    // first): it takes what the device accepted too.
    const CommonFlagProvider::PageValues current = m_flags->cachedPageValues().value(static_cast<int>(*m_typeId));
    if (current && current != m_cached) {
      *current = config_form_values::withItemValues(*current, expected.values);
    } else if (!m_cached) {
      m_cached = std::make_shared<Json>(expected.values);
      m_flags->cachedPageValues().insert(static_cast<int>(*m_typeId), m_cached);
    }
  }
  recordInStore(expected);
}

void AcceptedCommandRecorder::recordInStore(const Expected& expected) {
  if (!m_store || m_modelCode.isEmpty()) return;
  const QString error = expected.imported ? m_store->recordImportedConfigCommand(expected.command)
                                          : m_store->mergeConfigCommands({expected.command});
  if (error.isEmpty()) {
    diag(QStringLiteral("Applied command recorded: ") + expected.command.command);
  } else {
    diag(QStringLiteral("Failed to record the applied command: ") + error);
  }
}
