#pragma once
#include "core/api/base_api_service.h"

// "/models/" + id.
class DeviceModelApiService : public BaseApiService {
 public:
  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one.
  static void initInstance(const AppServices& services);
  static void freeInstance();
  static DeviceModelApiService& instance();

  QCoro::Task<ApiResponse<ModelResponse>> getModel(qint64 id);

 private:
  explicit DeviceModelApiService(const AppServices& services) : BaseApiService(services) {}
};
