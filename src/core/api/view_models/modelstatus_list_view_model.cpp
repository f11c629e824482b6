/*
 * Loads the status items of one model into a slot through fill(), and status() copies them out.
 */
#include "core/api/view_models/modelstatus_list_view_model.h"

#include "core/api/model_status_list_api_service.h"

ModelstatusListViewModel::ModelstatusListViewModel(ModelStatusListApiService& api, QObject* parent)
    : ViewModel(parent), m_api(api) {}

QList<ModelStatus> ModelstatusListViewModel::status() const {
  return m_statusListResponse.data ? m_statusListResponse.data->data : QList<ModelStatus>();
}

QCoro::Task<void> ModelstatusListViewModel::fetchModelStatusList(QString modelCode) {
  // The closure refers to the service and not to the view model, which may be released during the
  // call.
  return fill<ModelStatusListResponse>(
      &m_statusListResponse, [&api = m_api, modelCode] { return api.getModelStatusList(modelCode); },
      Start::loadingAndNotify);
}
