#include "core/api/view_models/user_file_view_model.h"

#include "core/api/user_file_list_api_service.h"

UserFileViewModel::UserFileViewModel(QObject* parent) : ViewModel(parent) {}

QList<UserConfigFile> UserFileViewModel::cloudConfigFiles() const {
  return m_configFileListResponse.data ? m_configFileListResponse.data->data : QList<UserConfigFile>();
}

QCoro::Task<void> UserFileViewModel::fetchUserConfigFileList() {
  return fill<UserConfigFileListResponse>(
      &m_configFileListResponse, [] { return UserFileListApiService::instance().getUserConfigFileList(); },
      Start::loadingAndNotify);
}

QCoro::Task<void> UserFileViewModel::uploadConfigFile(QString filePath, QString fileAliasName, QString fileDescription,
                                                      qint64 businessId) {
  return fill<UploadFileResponse>(
      &m_uploadResponse,
      [filePath, fileAliasName, fileDescription, businessId] {
        return UserFileListApiService::instance().uploadConfigFile(filePath, fileAliasName, fileDescription,
                                                                   businessId);
      },
      Start::loadingAndNotify);
}

QCoro::Task<void> UserFileViewModel::updateConfigFile(qint64 id, QString fileAliasName, QString filePath) {
  return fill<UploadFileResponse>(
      &m_updateResponse,
      [id, fileAliasName, filePath] {
        return UserFileListApiService::instance().updateConfigFile(fileAliasName, filePath, id);
      },
      Start::loadingAndNotify);
}

QCoro::Task<void> UserFileViewModel::deleteFile(QString fileKey) {
  return fill<DeleteFileResponse>(
      &m_deleteResponse, [fileKey] { return UserFileListApiService::instance().deleteFile(fileKey); },
      Start::notifyOnly);
}

QCoro::Task<void> UserFileViewModel::fetchUserCloudCapacity() {
  return fill<UserCapacityResponse>(
      &m_capacityResponse, [] { return UserFileListApiService::instance().getCloudCapacity(); }, Start::notifyOnly);
}
