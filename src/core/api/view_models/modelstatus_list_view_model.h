#pragma once
#include <QList>

#include "core/api/models/model_status.h"
#include "core/api/view_models/view_model.h"

class ModelStatusListApiService;

// The status items of a model, for the device information cards.
class ModelstatusListViewModel : public ViewModel {
  Q_OBJECT
 public:
  explicit ModelstatusListViewModel(ModelStatusListApiService& api, QObject* parent = nullptr);

  const ApiResponse<ModelStatusListResponse>& statusListResponse() const { return m_statusListResponse; }
  // The status items of the stored reply, or none.
  QList<ModelStatus> status() const;

  QCoro::Task<void> fetchModelStatusList(QString modelCode);

 private:
  ModelStatusListApiService& m_api;
  ApiResponse<ModelStatusListResponse> m_statusListResponse;
};
