/*
 * Fetches one model by id through a service held in a file-local slot, which must be filled before
 * instance() is used.
 */
#include "core/api/device_model_api_service.h"

#include "core/util/service_slot.h"

namespace {
ServiceSlot<DeviceModelApiService> g_deviceModelApiService("DeviceModelApiService");
}  // namespace

void DeviceModelApiService::initInstance(const AppServices& services) {
  g_deviceModelApiService.create(new DeviceModelApiService(services));
}

void DeviceModelApiService::freeInstance() { g_deviceModelApiService.free(); }

DeviceModelApiService& DeviceModelApiService::instance() { return g_deviceModelApiService.get(); }

QCoro::Task<ApiResponse<ModelResponse>> DeviceModelApiService::getModel(qint64 id) {
  const QString path = QStringLiteral("/models/") + QString::number(id);
  // This is no coroutine: its locals end when the task is returned, so the lambda copies path.
  return safeApiCall<ModelResponse>([this, path] { return postAndParse<ModelResponse>(path); }, path);
}
