#include "core/api/device_model_api_service.h"

DeviceModelApiService& DeviceModelApiService::instance() {
  static DeviceModelApiService service;
  return service;
}

QCoro::Task<ApiResponse<ModelResponse>> DeviceModelApiService::getModel(qint64 id) {
  const QString path = QStringLiteral("/models/") + QString::number(id);
  return safeApiCall<ModelResponse>([this, path] { return postAndParse<ModelResponse>(path); }, path);
}
