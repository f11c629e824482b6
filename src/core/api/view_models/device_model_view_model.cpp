#include "core/api/view_models/device_model_view_model.h"

#include "core/api/device_model_api_service.h"

DeviceModelViewModel::DeviceModelViewModel(QObject* parent) : ViewModel(parent) {}

DeviceModelViewModel::DeviceModelViewModel(DeviceModelApiService& api, QObject* parent)
    : ViewModel(parent), m_api(&api) {}

DeviceModelApiService& DeviceModelViewModel::api() const { return m_api ? *m_api : DeviceModelApiService::instance(); }

QCoro::Task<void> DeviceModelViewModel::fetchModel(qint64 id) {
  return fill<ModelResponse>(
      &m_modelResponse, [service = &api(), id] { return service->getModel(id); }, Start::loadingAndNotify);
}
