#pragma once
#include <QList>
#include <optional>

#include "core/api/models/device_model.h"
#include "core/api/view_models/view_model.h"

class DeviceModelListApiService;

// The server's device model catalogue.
class DeviceModelListViewModel : public ViewModel {
  Q_OBJECT
 public:
  explicit DeviceModelListViewModel(DeviceModelListApiService& api, QObject* parent = nullptr);

  const ApiResponse<ModelListResponse>& modelListResponse() const { return m_modelListResponse; }
  // The models of the stored reply; empty while loading and after an error.
  QList<DeviceModel> models() const;

  // Tells the listeners only once, when the answer is stored.
  QCoro::Task<void> fetchModelList(std::optional<QString> modelCode = std::nullopt);

 private:
  DeviceModelListApiService& m_api;
  ApiResponse<ModelListResponse> m_modelListResponse;
};
