#pragma once
#include <QList>

#include "core/api/models/upload_file_response.h"
#include "core/api/models/user_config_file.h"
#include "core/api/network_error_hook.h"
#include "core/api/view_models/view_model.h"

class UserFileListApiService;

// The user's cloud files: list, capacity, upload, replacement and removal.
class UserFileViewModel : public ViewModel {
  Q_OBJECT
 public:
  explicit UserFileViewModel(UserFileListApiService& api, QObject* parent = nullptr);

  const ApiResponse<UserCapacityResponse>& capacityResponse() const { return m_capacityResponse; }
  const ApiResponse<DeleteFileResponse>& deleteResponse() const { return m_deleteResponse; }
  const ApiResponse<UserConfigFileListResponse>& configFileListResponse() const { return m_configFileListResponse; }
  const ApiResponse<UploadFileResponse>& uploadResponse() const { return m_uploadResponse; }
  const ApiResponse<UploadFileResponse>& updateResponse() const { return m_updateResponse; }
  QList<UserConfigFile> cloudConfigFiles() const;

  // dialog: whether a network failure opens the window's network-error dialog (see NetworkErrorBox).
  QCoro::Task<void> fetchUserConfigFileList(NetworkErrorBox dialog = NetworkErrorBox::shown);
  // businessId: the device model id.
  QCoro::Task<void> uploadConfigFile(QString filePath, QString fileAliasName, QString fileDescription,
                                     qint64 businessId, NetworkErrorBox dialog = NetworkErrorBox::shown);
  // id: the cloud file id.
  QCoro::Task<void> updateConfigFile(qint64 id, QString fileAliasName, QString filePath);
  // Notifies at the start with no slot changed.
  QCoro::Task<void> deleteFile(QString fileKey);
  // Notifies at the start with no slot changed.
  QCoro::Task<void> fetchUserCloudCapacity(NetworkErrorBox dialog = NetworkErrorBox::shown);

 private:
  UserFileListApiService& m_api;
  ApiResponse<UserCapacityResponse> m_capacityResponse;
  ApiResponse<DeleteFileResponse> m_deleteResponse;
  ApiResponse<UserConfigFileListResponse> m_configFileListResponse;
  ApiResponse<UploadFileResponse> m_uploadResponse;
  ApiResponse<UploadFileResponse> m_updateResponse;
};
