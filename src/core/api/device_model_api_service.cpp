#include "core/api/device_model_api_service.h"

#include "core/util/service_slot.h"

namespace {
ServiceSlot<DeviceModelApiService> g_instance("DeviceModelApiService");
}  // namespace

void DeviceModelApiService::initInstance() { g_instance.create(new DeviceModelApiService()); }

void DeviceModelApiService::freeInstance() { g_instance.free(); }

DeviceModelApiService& DeviceModelApiService::instance() { return g_instance.get(); }

QCoro::Task<ApiResponse<ModelResponse>> DeviceModelApiService::getModel(qint64 id) {
  const QString path = QStringLiteral("/models/") + QString::number(id);
  return safeApiCall<ModelResponse>([this, path] { return postAndParse<ModelResponse>(path); }, path);
}
