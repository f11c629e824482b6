#include "core/api/model_status_list_api_service.h"

ModelStatusListApiService& ModelStatusListApiService::instance() {
  static ModelStatusListApiService service;
  return service;
}

QCoro::Task<ApiResponse<ModelStatusListResponse>> ModelStatusListApiService::getModelStatusList(
    const QString& modelCode) {
  const QString requestPath = QStringLiteral("/status/list/") + pathSegment(modelCode);
  return safeApiCall<ModelStatusListResponse>(
      [this, requestPath] { return postAndParse<ModelStatusListResponse>(requestPath); },
      QStringLiteral("/status/list/") + modelCode);
}
