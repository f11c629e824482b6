#include "core/api/instruction_type_api_service.h"

#include "core/util/service_slot.h"

namespace {
ServiceSlot<InstructionTypeApiService> g_instance("InstructionTypeApiService");
}  // namespace

void InstructionTypeApiService::initInstance() { g_instance.create(new InstructionTypeApiService()); }

void InstructionTypeApiService::freeInstance() { g_instance.free(); }

InstructionTypeApiService& InstructionTypeApiService::instance() { return g_instance.get(); }

QCoro::Task<ApiResponse<InstructionTypeListResponse>> InstructionTypeApiService::getAllInstructionTypes() {
  const QString path = QStringLiteral("/instruction/type/listAll");
  return safeApiCall<InstructionTypeListResponse>(
      [this, path] { return postAndParse<InstructionTypeListResponse>(path); }, path);
}
