/*
 * Requests the model list from a fixed path, with the optional model code carried in the JSON body
 * rather than in the path.
 */
#include "core/api/device_model_list_api_service.h"

#include "core/util/service_slot.h"

namespace {
ServiceSlot<DeviceModelListApiService> g_deviceModelListApiService("DeviceModelListApiService");
}  // namespace

void DeviceModelListApiService::initInstance(const AppServices& services) {
  g_deviceModelListApiService.create(new DeviceModelListApiService(services));
}

void DeviceModelListApiService::freeInstance() { g_deviceModelListApiService.free(); }

DeviceModelListApiService& DeviceModelListApiService::instance() { return g_deviceModelListApiService.get(); }

QCoro::Task<ApiResponse<ModelListResponse>> DeviceModelListApiService::getModelList(std::optional<QString> modelCode) {
  const QString path = QStringLiteral("/models/list");
  Json body = ModelListRequest{modelCode}.toJson();
  // The lambda owns copies of path and body, since both locals end once the task is returned;
  // safeApiCall gets the same two values that are posted.
  return safeApiCall<ModelListResponse>(
      [this, path, body] {
        return postAndParse<ModelListResponse>(path, body, nullptr, &ModelListResponse::fromAnswer);
      },
      path, body);
}
