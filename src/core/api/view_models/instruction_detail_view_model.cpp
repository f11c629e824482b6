/*
 * Loads a model's instructions, either all that the service returns for the model code or those
 * for one type id. Both fetches go through fill() into the same slot, so the reply stored last is
 * the one instructions() reads.
 */
#include "core/api/view_models/instruction_detail_view_model.h"

#include "core/api/instruction_detail_api_service.h"

InstructionDetailViewModel::InstructionDetailViewModel(InstructionDetailApiService& api, QObject* parent)
    : ViewModel(parent), m_api(api) {}

QList<InstructionDetailVO> InstructionDetailViewModel::instructions() const {
  // An empty list can also mean loading or an error; the slot's status tells these apart.
  return m_instructionDetailResponse.data ? m_instructionDetailResponse.data->data : QList<InstructionDetailVO>();
}

QCoro::Task<void> InstructionDetailViewModel::fetchInstructionDetail(QString modelCode) {
  return fill<InstructionDetailResponse>(
      &m_instructionDetailResponse, [service = &m_api, modelCode] { return service->getInstructionDetail(modelCode); },
      Start::loadingAndNotify);
}

QCoro::Task<void> InstructionDetailViewModel::fetchInstructionDetailFromTypeId(QString modelCode, qint64 typeId) {
  return fill<InstructionDetailResponse>(
      &m_instructionDetailResponse,
      [service = &m_api, modelCode, typeId] { return service->getInstructionDetailFromTypeId(modelCode, typeId); },
      Start::loadingAndNotify);
}
