#include "core/api/view_models/device_model_view_model.h"

#include "core/api/device_model_api_service.h"

DeviceModelViewModel::DeviceModelViewModel(QObject* parent) : ViewModel(parent) {}

QCoro::Task<void> DeviceModelViewModel::fetchModel(qint64 id) {
  return fill<ModelResponse>(
      &m_modelResponse, [id] { return DeviceModelApiService::instance().getModel(id); }, Start::loadingAndNotify);
}
