#pragma once
#include <QList>
#include <optional>

#include "core/api/base_api_service.h"

// The server copies of the user's quick and custom commands: "/shortcuts/...".
class InstructionApiService : public BaseApiService {
 public:
  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one.
  static void initInstance(const AppServices& services);
  static void freeInstance();
  static InstructionApiService& instance();

  // "imei" is sent only for custom commands.
  QCoro::Task<ApiResponse<QList<Instruction>>> getInstructions(InstructionType type,
                                                               std::optional<QString> imei = std::nullopt);
  QCoro::Task<ApiResponse<InstructionAddUpdateResponse>> addOrUpdateInstruction(const Instruction& instruction);
  QCoro::Task<ApiResponse<InstructionDeleteResponse>> deleteInstructions(const QList<qint64>& ids);

 private:
  explicit InstructionApiService(const AppServices& services) : BaseApiService(services) {}
};
