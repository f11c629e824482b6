/*
 * Fetches one device model by id into a single slot, signalling changed() when loading starts and
 * again when the reply is stored.
 */
#include "core/api/view_models/device_model_view_model.h"

#include "core/api/device_model_api_service.h"

DeviceModelViewModel::DeviceModelViewModel(DeviceModelApiService& api, QObject* parent)
    : ViewModel(parent), m_api(api) {}

QCoro::Task<void> DeviceModelViewModel::fetchModel(qint64 id) {
  return fill<ModelResponse>(
      &m_modelResponse, [service = &m_api, id] { return service->getModel(id); }, Start::loadingAndNotify);
}
