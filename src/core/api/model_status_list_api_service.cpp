/*
 * Keeps one shared service object in a file-local slot and fetches a model's status list by
 * posting to a path that ends in the model code.
 */
#include "core/api/model_status_list_api_service.h"

#include "core/util/service_slot.h"

namespace {
ServiceSlot<ModelStatusListApiService> g_modelStatusListApiService("ModelStatusListApiService");
}  // namespace

// The constructor is private, so the object is built in this member function and the slot only
// receives the pointer.
void ModelStatusListApiService::initInstance(const AppServices& services) {
  g_modelStatusListApiService.create(new ModelStatusListApiService(services));
}

void ModelStatusListApiService::freeInstance() { g_modelStatusListApiService.free(); }

ModelStatusListApiService& ModelStatusListApiService::instance() { return g_modelStatusListApiService.get(); }

// The lambda copies prefix and modelCode because the caller's string may be gone before the task
// ends; this is captured as a bare pointer, so the service must outlive the call.
QCoro::Task<ApiResponse<ModelStatusListResponse>> ModelStatusListApiService::getModelStatusList(
    const QString& modelCode) {
  const QString prefix = QStringLiteral("/status/list/");
  return safeApiCall<ModelStatusListResponse>(
      [this, prefix, modelCode] { return postToSegmentAndParse<ModelStatusListResponse>(prefix, modelCode); },
      prefix + modelCode);
}
