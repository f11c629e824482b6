#include "core/api/instruction_detail_api_service.h"

#include <cstdio>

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
        std::fprintf(stdout, "queryParams: %s\n", json::dump(query).toUtf8().constData());
        std::fflush(stdout);
        return postAndParse<InstructionDetailResponse>(requestPath, {}, query);
      },
      QStringLiteral("/instruction/detail/") + modelCode, query);
}
