/*
 * Keeps the latest reply to a model list request in one slot: fetchModelList() has the base's
 * fill() call the service and store the answer, and models() copies the list out of it.
 */
#include "core/api/view_models/device_model_list_view_model.h"

#include "core/api/device_model_list_api_service.h"

DeviceModelListViewModel::DeviceModelListViewModel(DeviceModelListApiService& api, QObject* parent)
    : ViewModel(parent), m_api(api) {}

QList<DeviceModel> DeviceModelListViewModel::models() const {
  return m_modelListResponse.data ? m_modelListResponse.data->data : QList<DeviceModel>();
}

QCoro::Task<void> DeviceModelListViewModel::fetchModelList(std::optional<QString> modelCode) {
  return fill<ModelListResponse>(
      &m_modelListResponse, [service = &m_api, modelCode] { return service->getModelList(modelCode); },
      Start::loadingOnly);
}
