#include "core/api/instruction_detail_api_service.h"

#include "core/app/diagnostics.h"

InstructionDetailApiService& InstructionDetailApiService::instance() {
  static InstructionDetailApiService service;
  return service;
}

QCoro::Task<ApiResponse<InstructionDetailResponse>> InstructionDetailApiService::getInstructionDetail(
    const QString& modelCode) {
  const QString requestPath = QStringLiteral("/instruction/detail/") + pathSegment(modelCode);
  return safeApiCall<InstructionDetailResponse>(
      [this, requestPath] { return postAndParse<InstructionDetailResponse>(requestPath); },
      QStringLiteral("/instruction/detail/") + modelCode);
}

QCoro::Task<ApiResponse<InstructionDetailResponse>> InstructionDetailApiService::getInstructionDetailFromTypeId(
    const QString& modelCode, qint64 typeId) {
  const QString requestPath = QStringLiteral("/instruction/detail/") + pathSegment(modelCode);
  Json query = Json::object();
  query["instructionTypeId"] = typeId;
  return safeApiCall<InstructionDetailResponse>(
      [this, requestPath, query] {
        consoleLine(QStringLiteral("queryParams: ") + json::dump(query));
        return postAndParse<InstructionDetailResponse>(requestPath, {}, query);
      },
      QStringLiteral("/instruction/detail/") + modelCode, query);
}
