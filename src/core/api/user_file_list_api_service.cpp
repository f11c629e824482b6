/*
 * Builds the "/file/..." requests and returns each reply as a typed response. A request method
 * prepares its path and body, then passes safeApiCall a closure that runs postAndParse for the
 * reply type. These methods are plain functions and not coroutines: they return safeApiCall's
 * task, so the closure captures what it needs by value and the caller's references need not
 * outlive the call. The one instance sits in a file-local slot, which initInstance() has to fill
 * before instance() is used.
 */
#include "core/api/user_file_list_api_service.h"

#include "core/util/service_slot.h"

namespace {
ServiceSlot<UserFileListApiService> g_userFileListApiService("UserFileListApiService");
}  // namespace

void UserFileListApiService::initInstance(const AppServices& services) {
  g_userFileListApiService.create(new UserFileListApiService(services));
}

void UserFileListApiService::freeInstance() { g_userFileListApiService.free(); }

UserFileListApiService& UserFileListApiService::instance() { return g_userFileListApiService.get(); }

QCoro::Task<ApiResponse<UserConfigFileListResponse>> UserFileListApiService::getUserConfigFileList(
    NetworkErrorBox dialog) {
  const QString path = QStringLiteral("/file/configFile/list");
  // The path is given twice: the closure posts to it, and safeApiCall receives it as an argument
  // of its own.
  return safeApiCall<UserConfigFileListResponse>(
      [this, path] { return postAndParse<UserConfigFileListResponse>(path, Json::object()); }, path, nullptr, dialog);
}

QCoro::Task<ApiResponse<UserCapacityResponse>> UserFileListApiService::getCloudCapacity(NetworkErrorBox dialog) {
  const QString path = QStringLiteral("/file/capacity");
  return safeApiCall<UserCapacityResponse>([this, path] { return postAndParse<UserCapacityResponse>(path); }, path,
                                           nullptr, dialog);
}

QCoro::Task<ApiResponse<UploadFileResponse>> UserFileListApiService::uploadConfigFile(const QString& filePath,
                                                                                      const QString& fileAliasName,
                                                                                      const QString& fileDescription,
                                                                                      qint64 businessId,
                                                                                      NetworkErrorBox dialog) {
  const QString path = QStringLiteral("/file/upload");
  // An entry is a name, a text value and a file path. Only "file" uses the path; the others leave
  // it empty.
  MultipartForm form = {
      {QStringLiteral("file"), {}, filePath},
      {QStringLiteral("fileAliasName"), fileAliasName, {}},
      {QStringLiteral("fileDescription"), fileDescription, {}},
      {QStringLiteral("businessId"), QString::number(businessId), {}},
      {QStringLiteral("businessType"), QStringLiteral("7"), {}},
  };
  return safeApiCall<UploadFileResponse>([this, path, form] { return postAndParse<UploadFileResponse>(path, form); },
                                         path, nullptr, dialog);
}

QCoro::Task<ApiResponse<UploadFileResponse>> UserFileListApiService::updateConfigFile(const QString& fileAliasName,
                                                                                      const QString& filePath,
                                                                                      qint64 id) {
  const QString path = QStringLiteral("/file/upload");
  // The id names the stored file to change, which is what sets this request apart from a new
  // upload to the same path.
  MultipartForm form = {{QStringLiteral("id"), QString::number(id), {}}};
  // Without a new file the "file" entry is left out altogether, so a change of alias alone sends
  // no empty path.
  if (!filePath.isEmpty()) form.append({QStringLiteral("file"), {}, filePath});
  form.append({QStringLiteral("fileAliasName"), fileAliasName, {}});
  // Takes no dialog choice from the caller, so safeApiCall's defaults apply, as in deleteFile().
  return safeApiCall<UploadFileResponse>([this, path, form] { return postAndParse<UploadFileResponse>(path, form); },
                                         path);
}

QCoro::Task<ApiResponse<DeleteFileResponse>> UserFileListApiService::deleteFile(const QString& fileKey) {
  const QString path = QStringLiteral("/file/remove");
  Json body = Json::object();
  body["fileKey"] = fileKey.toStdString();
  return safeApiCall<DeleteFileResponse>([this, path, body] { return postAndParse<DeleteFileResponse>(path, body); },
                                         path);
}
