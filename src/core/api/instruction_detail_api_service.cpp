/*
 * Asks for the instruction details of one model, either all or narrowed by a type id sent as a
 * query. Both methods pass the fixed prefix and the model code separately to the posting helper,
 * while safeApiCall gets them joined as the path. The instance is held in a file-local slot that
 * initInstance fills and freeInstance empties.
 */
#include "core/api/instruction_detail_api_service.h"

#include "core/app/diagnostics.h"
#include "core/util/service_slot.h"

namespace {
ServiceSlot<InstructionDetailApiService> g_instructionDetailApiService("InstructionDetailApiService");
}  // namespace

void InstructionDetailApiService::initInstance(const AppServices& services) {
  g_instructionDetailApiService.create(new InstructionDetailApiService(services));
}

void InstructionDetailApiService::freeInstance() { g_instructionDetailApiService.free(); }

InstructionDetailApiService& InstructionDetailApiService::instance() { return g_instructionDetailApiService.get(); }

QCoro::Task<ApiResponse<InstructionDetailResponse>> InstructionDetailApiService::getInstructionDetail(
    const QString& modelCode) {
  const QString prefix = QStringLiteral("/instruction/detail/");
  // The lambda copies modelCode, since the caller's string may be gone when it runs. For "A1" the
  // path given to safeApiCall is "/instruction/detail/A1".
  return safeApiCall<InstructionDetailResponse>(
      [this, prefix, modelCode] { return postToSegmentAndParse<InstructionDetailResponse>(prefix, modelCode); },
      prefix + modelCode);
}

QCoro::Task<ApiResponse<InstructionDetailResponse>> InstructionDetailApiService::getInstructionDetailFromTypeId(
    const QString& modelCode, qint64 typeId) {
  const QString prefix = QStringLiteral("/instruction/detail/");
  Json query = Json::object();
  query["instructionTypeId"] = typeId;
  return safeApiCall<InstructionDetailResponse>(
      [this, prefix, modelCode, query] {
        // Logged inside the lambda, so the line appears when the request is run, not when the task
        // is made.
        consoleLine(QStringLiteral("queryParams: ") + json::dump(query));
        return postToSegmentAndParse<InstructionDetailResponse>(prefix, modelCode, query);
      },
      prefix + modelCode, query);
}
