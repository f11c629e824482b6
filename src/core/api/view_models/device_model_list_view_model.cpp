#include "core/api/view_models/device_model_list_view_model.h"

#include "core/api/device_model_list_api_service.h"

DeviceModelListViewModel::DeviceModelListViewModel(QObject* parent) : ViewModel(parent) {}

DeviceModelListViewModel::DeviceModelListViewModel(DeviceModelListApiService& api, QObject* parent)
    : ViewModel(parent), m_api(&api) {}

DeviceModelListApiService& DeviceModelListViewModel::api() const {
  return m_api ? *m_api : DeviceModelListApiService::instance();
}

QList<DeviceModel> DeviceModelListViewModel::models() const {
  return m_modelListResponse.data ? m_modelListResponse.data->data : QList<DeviceModel>();
}

QCoro::Task<void> DeviceModelListViewModel::fetchModelList(std::optional<QString> modelCode) {
  return fill<ModelListResponse>(
      &m_modelListResponse, [service = &api(), modelCode] { return service->getModelList(modelCode); },
      Start::loadingOnly);
}
