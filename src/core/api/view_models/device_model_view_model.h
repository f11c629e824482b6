/*
 * Holds the latest reply for a single model; a listener calls fetchModel() and reads
 * modelResponse() on changed().
 */
#pragma once
#include "core/api/models/device_model.h"
#include "core/api/view_models/view_model.h"

class DeviceModelApiService;

// One device model by id.
class DeviceModelViewModel : public ViewModel {
  Q_OBJECT
 public:
  explicit DeviceModelViewModel(DeviceModelApiService& api, QObject* parent = nullptr);

  // Refers to the slot itself, so its content changes with the next fetch.
  const ApiResponse<ModelResponse>& modelResponse() const { return m_modelResponse; }

  QCoro::Task<void> fetchModel(qint64 id);

 private:
  DeviceModelApiService& m_api;
  ApiResponse<ModelResponse> m_modelResponse;
};
