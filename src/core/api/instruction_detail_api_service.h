#pragma once
#include "core/api/base_api_service.h"

// "/instruction/detail/" + model code, optionally for one instruction type.
class InstructionDetailApiService : public BaseApiService {
 public:
  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one.
  static void initInstance(const AppServices& services);
  static void freeInstance();
  static InstructionDetailApiService& instance();

  QCoro::Task<ApiResponse<InstructionDetailResponse>> getInstructionDetail(const QString& modelCode);
  QCoro::Task<ApiResponse<InstructionDetailResponse>> getInstructionDetailFromTypeId(const QString& modelCode,
                                                                                     qint64 typeId);

 private:
  explicit InstructionDetailApiService(const AppServices& services) : BaseApiService(services) {}
};
