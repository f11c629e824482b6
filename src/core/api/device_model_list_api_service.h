#pragma once
#include <optional>

#include "core/api/base_api_service.h"

// "/models/list".
class DeviceModelListApiService : public BaseApiService {
 public:
  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one.
  static void initInstance(const AppServices& services);
  static void freeInstance();
  static DeviceModelListApiService& instance();

  QCoro::Task<ApiResponse<ModelListResponse>> getModelList(std::optional<QString> modelCode = std::nullopt);

 private:
  explicit DeviceModelListApiService(const AppServices& services) : BaseApiService(services) {}
};
