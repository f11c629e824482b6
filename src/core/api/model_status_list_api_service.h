#pragma once
#include "core/api/base_api_service.h"

// "/status/list/" + model code.
class ModelStatusListApiService : public BaseApiService {
 public:
  static ModelStatusListApiService& instance();

  QCoro::Task<ApiResponse<ModelStatusListResponse>> getModelStatusList(const QString& modelCode);

 private:
  ModelStatusListApiService() = default;
};
