#include "core/api/device_model_list_api_service.h"

#include "core/util/service_slot.h"

namespace {
ServiceSlot<DeviceModelListApiService> g_instance("DeviceModelListApiService");
}  // namespace

void DeviceModelListApiService::initInstance() { g_instance.create(new DeviceModelListApiService()); }

void DeviceModelListApiService::freeInstance() { g_instance.free(); }

DeviceModelListApiService& DeviceModelListApiService::instance() { return g_instance.get(); }

QCoro::Task<ApiResponse<ModelListResponse>> DeviceModelListApiService::getModelList(std::optional<QString> modelCode) {
  const QString path = QStringLiteral("/models/list");
  Json body = ModelListRequest{modelCode}.toJson();
  return safeApiCall<ModelListResponse>(
      [this, path, body] {
        return postAndParse<ModelListResponse>(path, body, nullptr, &ModelListResponse::fromAnswer);
      },
      path, body);
}
