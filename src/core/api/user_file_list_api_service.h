#pragma once
#include "core/api/base_api_service.h"

// The user's cloud space for configuration files: "/file/...".
class UserFileListApiService : public BaseApiService {
 public:
  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one.
  static void initInstance(const AppServices& services);
  static void freeInstance();
  static UserFileListApiService& instance();

  QCoro::Task<ApiResponse<UserConfigFileListResponse>> getUserConfigFileList();
  QCoro::Task<ApiResponse<UserCapacityResponse>> getCloudCapacity();
  // The file is opened only when the request is made; one that cannot be read fails before anything is sent.
  QCoro::Task<ApiResponse<UploadFileResponse>> uploadConfigFile(const QString& filePath, const QString& fileAliasName,
                                                                const QString& fileDescription, qint64 businessId);
  // An empty filePath sends "id" and "fileAliasName" only.
  QCoro::Task<ApiResponse<UploadFileResponse>> updateConfigFile(const QString& fileAliasName, const QString& filePath,
                                                                qint64 id);
  QCoro::Task<ApiResponse<DeleteFileResponse>> deleteFile(const QString& fileKey);

 private:
  explicit UserFileListApiService(const AppServices& services) : BaseApiService(services) {}
};
