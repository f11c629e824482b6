#pragma once
#include "core/api/base_api_service.h"

// The user's cloud space for configuration files: "/file/...".
class UserFileListApiService : public BaseApiService {
 public:
  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one.
  static void initInstance(const AppServices& services);
  static void freeInstance();
  static UserFileListApiService& instance();

  // dialog: whether a network failure opens the window's network-error dialog (see NetworkErrorBox).
  QCoro::Task<ApiResponse<UserConfigFileListResponse>> getUserConfigFileList(
      NetworkErrorBox dialog = NetworkErrorBox::shown);
  QCoro::Task<ApiResponse<UserCapacityResponse>> getCloudCapacity(NetworkErrorBox dialog = NetworkErrorBox::shown);
  // The file is opened only when the request is made; one that cannot be read fails before anything is sent.
  QCoro::Task<ApiResponse<UploadFileResponse>> uploadConfigFile(const QString& filePath, const QString& fileAliasName,
                                                                const QString& fileDescription, qint64 businessId,
                                                                NetworkErrorBox dialog = NetworkErrorBox::shown);
  // An empty filePath sends "id" and "fileAliasName" only.
  QCoro::Task<ApiResponse<UploadFileResponse>> updateConfigFile(const QString& fileAliasName, const QString& filePath,
                                                                qint64 id);
  QCoro::Task<ApiResponse<DeleteFileResponse>> deleteFile(const QString& fileKey);

 private:
  explicit UserFileListApiService(const AppServices& services) : BaseApiService(services) {}
};
