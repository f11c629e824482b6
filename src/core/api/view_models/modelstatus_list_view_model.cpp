#include "core/api/view_models/modelstatus_list_view_model.h"

#include "core/api/model_status_list_api_service.h"

ModelstatusListViewModel::ModelstatusListViewModel(QObject* parent) : ViewModel(parent) {}

QList<ModelStatus> ModelstatusListViewModel::status() const {
  return m_statusListResponse.data ? m_statusListResponse.data->data : QList<ModelStatus>();
}

QCoro::Task<void> ModelstatusListViewModel::fetchModelStatusList(QString modelCode) {
  return fill<ModelStatusListResponse>(
      &m_statusListResponse,
      [modelCode] { return ModelStatusListApiService::instance().getModelStatusList(modelCode); },
      Start::loadingAndNotify);
}
