/*
 * Runs the cloud file requests and keeps each kind of reply in its own slot, so an upload does not
 * overwrite the list or the result of a deletion. All slots share the one changed() signal, so a
 * listener has to look at the slots to see what moved. Uploading, updating and deleting leave the
 * list slot alone: cloudConfigFiles() shows the old list until the next fetchUserConfigFileList().
 */
#include "core/api/view_models/user_file_view_model.h"

#include "core/api/user_file_list_api_service.h"

UserFileViewModel::UserFileViewModel(UserFileListApiService& api, QObject* parent) : ViewModel(parent), m_api(api) {}

QList<UserConfigFile> UserFileViewModel::cloudConfigFiles() const {
  return m_configFileListResponse.data ? m_configFileListResponse.data->data : QList<UserConfigFile>();
}

QCoro::Task<void> UserFileViewModel::fetchUserConfigFileList(NetworkErrorBox dialog) {
  return fill<UserConfigFileListResponse>(
      &m_configFileListResponse, [service = &m_api, dialog] { return service->getUserConfigFileList(dialog); },
      Start::loadingAndNotify);
}

QCoro::Task<void> UserFileViewModel::uploadConfigFile(QString filePath, QString fileAliasName, QString fileDescription,
                                                      qint64 businessId, NetworkErrorBox dialog) {
  return fill<UploadFileResponse>(
      &m_uploadResponse,
      [service = &m_api, filePath, fileAliasName, fileDescription, businessId, dialog] {
        return service->uploadConfigFile(filePath, fileAliasName, fileDescription, businessId, dialog);
      },
      Start::loadingAndNotify);
}

QCoro::Task<void> UserFileViewModel::updateConfigFile(qint64 id, QString fileAliasName, QString filePath) {
  return fill<UploadFileResponse>(
      &m_updateResponse,
      [service = &m_api, id, fileAliasName, filePath] {
        // The service takes the alias first and the id last. Alias and path are both strings, so
        // swapping them would still compile.
        return service->updateConfigFile(fileAliasName, filePath, id);
      },
      Start::loadingAndNotify);
}

QCoro::Task<void> UserFileViewModel::deleteFile(QString fileKey) {
  // With notifyOnly the slot keeps the previous deletion's reply until the new one arrives.
  return fill<DeleteFileResponse>(
      &m_deleteResponse, [service = &m_api, fileKey] { return service->deleteFile(fileKey); }, Start::notifyOnly);
}

QCoro::Task<void> UserFileViewModel::fetchUserCloudCapacity(NetworkErrorBox dialog) {
  // The last known capacity stays readable during a refresh, as the slot never turns to loading.
  return fill<UserCapacityResponse>(
      &m_capacityResponse, [service = &m_api, dialog] { return service->getCloudCapacity(dialog); }, Start::notifyOnly);
}
