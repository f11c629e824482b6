#include "core/api/instruction_type_api_service.h"

InstructionTypeApiService& InstructionTypeApiService::instance() {
  static InstructionTypeApiService service;
  return service;
}

QCoro::Task<ApiResponse<InstructionTypeListResponse>> InstructionTypeApiService::getAllInstructionTypes() {
  const QString path = QStringLiteral("/instruction/type/listAll");
  return safeApiCall<InstructionTypeListResponse>(
      [this, path] { return postAndParse<InstructionTypeListResponse>(path); }, path);
}
