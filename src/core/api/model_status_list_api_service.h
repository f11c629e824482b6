#pragma once
#include "core/api/base_api_service.h"

// "/status/list/" + model code.
class ModelStatusListApiService : public BaseApiService {
 public:
  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one.
  static void initInstance(const AppServices& services);
  static void freeInstance();
  static ModelStatusListApiService& instance();

  QCoro::Task<ApiResponse<ModelStatusListResponse>> getModelStatusList(const QString& modelCode);

 private:
  explicit ModelStatusListApiService(const AppServices& services) : BaseApiService(services) {}
};
