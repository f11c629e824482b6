#pragma once
#include "core/api/base_api_service.h"

// "/instruction/type/listAll".
class InstructionTypeApiService : public BaseApiService {
 public:
  static InstructionTypeApiService& instance();

  QCoro::Task<ApiResponse<InstructionTypeListResponse>> getAllInstructionTypes();

 private:
  InstructionTypeApiService() = default;
};
