#pragma once
#include "core/api/base_api_service.h"

// "/models/" + id.
class DeviceModelApiService : public BaseApiService {
 public:
  static DeviceModelApiService& instance();

  QCoro::Task<ApiResponse<ModelResponse>> getModel(qint64 id);

 private:
  DeviceModelApiService() = default;
};
