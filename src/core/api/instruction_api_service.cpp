/*
 * Sends the list, add-or-update and delete requests for commands, each as a JSON body built before
 * the call. The request methods are plain functions, not coroutines: they hand safeApiCall a
 * lambda that posts and parses, plus the path, and return its task. The one instance sits in a
 * file-local slot, so initInstance has to run before instance() is used.
 */
#include "core/api/instruction_api_service.h"

#include "core/util/service_slot.h"

namespace {
ServiceSlot<InstructionApiService> g_instructionApiService("InstructionApiService");
}  // namespace

void InstructionApiService::initInstance(const AppServices& services) {
  g_instructionApiService.create(new InstructionApiService(services));
}

void InstructionApiService::freeInstance() { g_instructionApiService.free(); }

InstructionApiService& InstructionApiService::instance() { return g_instructionApiService.get(); }

QCoro::Task<ApiResponse<QList<Instruction>>> InstructionApiService::getInstructions(InstructionType type,
                                                                                    std::optional<QString> imei) {
  const QString path = QStringLiteral("/shortcuts/list");
  Json body = Json::object();
  body["type"] = instruction_type::number(type);
  // An imei given with another type is dropped without notice; a custom request without one sends
  // the type alone.
  if (type == InstructionType::custom && imei) body["imei"] = imei->toStdString();
  return safeApiCall<QList<Instruction>>([this, path, body] { return postAndReadDataList<Instruction>(path, body); },
                                         path);
}

QCoro::Task<ApiResponse<InstructionAddUpdateResponse>> InstructionApiService::addOrUpdateInstruction(
    const Instruction& instruction) {
  const QString path = QStringLiteral("/shortcuts/addOrUpdate");
  // Serialized before the task exists, so the caller's instruction need not outlive this call.
  Json body = instruction.toJson();
  return safeApiCall<InstructionAddUpdateResponse>(
      [this, path, body] { return postAndParse<InstructionAddUpdateResponse>(path, body); }, path);
}

QCoro::Task<ApiResponse<InstructionDeleteResponse>> InstructionApiService::deleteInstructions(
    const QList<qint64>& ids) {
  const QString path = QStringLiteral("/shortcuts/delete");
  // Starts as an array so that no ids still gives a list: 3 and 7 become [3,7], an empty ids [].
  Json body = Json::array();
  for (qint64 id : ids) body.push_back(id);
  return safeApiCall<InstructionDeleteResponse>(
      [this, path, body] { return postAndParse<InstructionDeleteResponse>(path, body); }, path);
}
