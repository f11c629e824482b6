#pragma once
#include "core/api/base_api_service.h"

// "/instruction/type/listAll".
class InstructionTypeApiService : public BaseApiService {
 public:
  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one.
  static void initInstance(const AppServices& services);
  static void freeInstance();
  static InstructionTypeApiService& instance();

  QCoro::Task<ApiResponse<InstructionTypeListResponse>> getAllInstructionTypes();

 private:
  explicit InstructionTypeApiService(const AppServices& services) : BaseApiService(services) {}
};
