/*
 * Carries one explicit save through to its toast. The publisher only holds the services; a free
 * coroutine does the work and branches on the kind of file: a cloud file is uploaded and awaited,
 * a temporary one is written over its origin or, without a usable origin, into the saved folder.
 * Either path may set originFilePath, which the next save and the comparison with the origin rely
 * on. Failures leave early, so the change flag is cleared only on the last lines.
 */
#include "core/config/config_file_publisher.h"

#include <QDir>
#include <QFileInfo>

#include "core/api/language_provider.h"
#include "core/api/view_models/user_file_view_model.h"
#include "core/app/common_flag_provider.h"
#include "core/app/diagnostics.h"
#include "core/app/toast_service.h"
#include "core/config/config_file_manager.h"
#include "core/config/current_device_provider.h"
#include "core/util/atomic_file.h"
#include "core/util/free_file_name.h"
#include "core/util/regular_file.h"
#include "core/util/safe_file_name.h"

namespace {

// The source is read whole before the target is touched, so an unreadable source leaves the target
// as it was.
bool copyFile(const QString& source, const QString& target, QString* error) {
  const std::optional<QByteArray> bytes = regular_file::read(source, json::kMaxBytes, error);
  return bytes && atomic_file::write(target, *bytes, error);
}

// A new file (or one whose own folder cannot be made) into the folder of saved files; "" or the error.
QString copyIntoSavedFolder(const ConfigFileManager& files, ConfigurationFile& file) {
  QString error;
  const QString folder = ConfigFilePublisher::kSavedFolder;
  if (!QDir().mkpath(folder)) return QStringLiteral("cannot create ") + folder;
  const QString ownName = safeFileName(QFileInfo(file.path).fileName());
  // A file of that name appeared since this one was made: the copy takes another name, and so does its meta. The
  // copy never goes over a file that is there.
  const auto content = [&files, &file, &ownName](const QString& name, QString* why) -> std::optional<QByteArray> {
    // The new name goes into the working copy's meta before its bytes are read; the other way
    // round, the saved file would carry the old name.
    if (name != ownName && !files.modConfigMeta(file.path, name, why)) return std::nullopt;
    return regular_file::read(file.path, json::kMaxBytes, why);
  };
  const QString name = free_file_name::write(folder, ownName, free_file_name::Numbering::aboveLargest, content, &error);
  if (name.isEmpty()) return error;
  const QString target = folder + QLatin1Char('/') + name;
  // With an origin set, the next save overwrites this target instead of adding another file. On
  // the failure return above, origin and isNew stay unchanged.
  file.originFilePath = target;
  file.isNew = false;
  return QString();
}

// A working copy over the file it stands for, or into the folder of saved files; "" or the error.
QString publishWorkingCopy(const ConfigFileManager& files, ConfigurationFile& file) {
  if (file.originFilePath.isEmpty()) {
    diag(QStringLiteral("Failed to overwrite temporary config file to official file: destFile is empty"));
  } else if (const QString folder = QFileInfo(file.originFilePath).absolutePath(); !QDir().mkpath(folder)) {
    diag(QStringLiteral("Failed to overwrite temporary config file to official file: cannot create ") + folder);
  } else {
    QString error;
    // Only an empty origin or a folder that cannot be made falls through to the saved folder. A
    // failed copy returns its error here, so no second file appears elsewhere.
    if (!copyFile(file.path, file.originFilePath, &error)) {
      consoleLine(QStringLiteral("File copy failed: ") + error);
      return error;
    }
    return QString();
  }
  const QString error = copyIntoSavedFolder(files, file);
  if (!error.isEmpty()) diag(QStringLiteral("Failed to move default config file to official folder: ") + error);
  return error;
}

// The services are the process's own and outlive the operation, as does the window's screen.
QCoro::Task<void> publishFile(const ConfigFileManager& files, UserFileListApiService& userFiles,
                              QPointer<CurrentDeviceProvider> device, QPointer<CommonFlagProvider> flags,
                              QPointer<LanguageProvider> language, CoreUi* ui, QString aliasName, QStringList leftOut) {
  // A QPointer turns null when its object is destroyed, so a vanished provider ends like a missing
  // path.
  const ConfigurationFilePtr file = device ? device->configFile() : nullptr;
  if (!file || file->path.isEmpty()) {
    ToastService::showError(ui, translateOrKey(language, QStringLiteral("gui_configFilePathMissing")));
    co_return;
  }
  if (file->isCloud) {
    diag(QStringLiteral("current file path: ") + file->path + QStringLiteral(" file.id: ") + QString::number(file->id));
    // The view model lives in the coroutine frame across the wait, and response is used only
    // inside this block.
    UserFileViewModel cloud(userFiles);
    co_await cloud.updateConfigFile(file->id, aliasName, file->path);
    const ApiResponse<UploadFileResponse>& response = cloud.updateResponse();
    if (response.status != ApiStatus::success || !response.data || !response.data->success) {
      // Without a successful status the message explains the failure; otherwise the server's code
      // does, with -1 standing for absent data or an absent code.
      const QString reason = response.status != ApiStatus::success
                                 ? response.message.value_or(QStringLiteral("no answer"))
                                 : QStringLiteral("code %1").arg(response.data ? response.data->code.value_or(-1) : -1);
      diag(QStringLiteral("Failed to update cloud configuration file: ") + reason);
      ToastService::showError(ui, translateOrKey(language, QStringLiteral("gui_uploadFailed")));
      co_return;
    }
    const std::optional<Json>& stored = response.data->data;
    // An answer without an integer id still counts as a finished upload; the current id and the
    // origin then stay as they were.
    if (stored && stored->contains("id") && (*stored)["id"].is_number_integer()) {
      const int id = (*stored)["id"].get<int>();
      diag(QStringLiteral("Successfully updated cloud configuration file: %1").arg(id));
      // Checked again because the provider may have been destroyed during the co_await.
      if (device) device->setCurrFileId(id);
      QString error;
      // The uploaded content becomes the new origin, "a.json" giving "a.json_origin". A failed
      // copy is only logged, as the upload is already done.
      const QString origin = file->path + QStringLiteral("_origin");
      if (copyFile(file->path, origin, &error))
        file->originFilePath = origin;
      else
        diag(QStringLiteral("Failed to copy file to originFilePath: ") + error);
    }
  } else if (file->isTemp) {
    if (!publishWorkingCopy(files, *file).isEmpty()) {
      ToastService::showError(ui, translateOrKey(language, QStringLiteral("gui_copyFileFailed")));
      co_return;
    }
    // Set before leftOut is looked at, so it also holds for a save that left settings out.
    if (flags) flags->setHasModConfigChanged(true);
  }
  if (!leftOut.isEmpty()) {
    for (const QString& text : leftOut) ToastService::showError(ui, text);
    co_return;
  }
  if (flags) flags->setHasConfigChanged(false);
  ToastService::showSuccess(ui, translateOrKey(language, QStringLiteral("gui_configSaved")));
}

}  // namespace

ConfigFilePublisher::ConfigFilePublisher(ConfigFileManager& files, UserFileListApiService& userFiles,
                                         CurrentDeviceProvider* device, CommonFlagProvider* flags,
                                         LanguageProvider* language, CoreUi* ui)
    : m_files(files), m_userFiles(userFiles), m_device(device), m_flags(flags), m_language(language), m_ui(ui) {}

// Not a coroutine itself: the members are read while making the call, so the returned task never
// needs this object.
QCoro::Task<void> ConfigFilePublisher::publish(QString aliasName, QStringList leftOut) const {
  return publishFile(m_files, m_userFiles, m_device, m_flags, m_language, m_ui, std::move(aliasName),
                     std::move(leftOut));
}
