#include "core/api/model_status_list_api_service.h"

ModelStatusListApiService& ModelStatusListApiService::instance() {
  static ModelStatusListApiService service;
  return service;
}

QCoro::Task<ApiResponse<ModelStatusListResponse>> ModelStatusListApiService::getModelStatusList(
    const QString& modelCode) {
  const QString prefix = QStringLiteral("/status/list/");
  return safeApiCall<ModelStatusListResponse>(
      [this, prefix, modelCode] { return postToSegmentAndParse<ModelStatusListResponse>(prefix, modelCode); },
      prefix + modelCode);
}
