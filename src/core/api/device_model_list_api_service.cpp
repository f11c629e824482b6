#include "core/api/device_model_list_api_service.h"

DeviceModelListApiService& DeviceModelListApiService::instance() {
  static DeviceModelListApiService service;
  return service;
}

QCoro::Task<ApiResponse<ModelListResponse>> DeviceModelListApiService::getModelList(std::optional<QString> modelCode) {
  const QString path = QStringLiteral("/models/list");
  Json body = ModelListRequest{modelCode}.toJson();
  return safeApiCall<ModelListResponse>([this, path, body] { return postAndParse<ModelListResponse>(path, body); },
                                        path, body);
}
