/*
 * Fetches the whole list of instruction types with one request that has no body of its own,
 * through an instance that initInstance must have created.
 */
#include "core/api/instruction_type_api_service.h"

#include "core/util/service_slot.h"

namespace {
ServiceSlot<InstructionTypeApiService> g_instructionTypeApiService("InstructionTypeApiService");
}  // namespace

void InstructionTypeApiService::initInstance(const AppServices& services) {
  g_instructionTypeApiService.create(new InstructionTypeApiService(services));
}

void InstructionTypeApiService::freeInstance() { g_instructionTypeApiService.free(); }

InstructionTypeApiService& InstructionTypeApiService::instance() { return g_instructionTypeApiService.get(); }

QCoro::Task<ApiResponse<InstructionTypeListResponse>> InstructionTypeApiService::getAllInstructionTypes() {
  const QString path = QStringLiteral("/instruction/type/listAll");
  // path is copied because this function's locals end when it returns the task; the captured
  // service must live until the task is done.
  return safeApiCall<InstructionTypeListResponse>(
      [this, path] { return postAndParse<InstructionTypeListResponse>(path); }, path);
}
