#include "core/api/view_models/instruction_detail_view_model.h"

#include "core/api/instruction_detail_api_service.h"

InstructionDetailViewModel::InstructionDetailViewModel(QObject* parent) : ViewModel(parent) {}

QList<InstructionDetailVO> InstructionDetailViewModel::instructions() const {
  return m_instructionDetailResponse.data ? m_instructionDetailResponse.data->data : QList<InstructionDetailVO>();
}

QCoro::Task<void> InstructionDetailViewModel::fetchInstructionDetail(QString modelCode) {
  return fill<InstructionDetailResponse>(
      &m_instructionDetailResponse,
      [modelCode] { return InstructionDetailApiService::instance().getInstructionDetail(modelCode); },
      Start::loadingAndNotify);
}

QCoro::Task<void> InstructionDetailViewModel::fetchInstructionDetailFromTypeId(QString modelCode, qint64 typeId) {
  return fill<InstructionDetailResponse>(
      &m_instructionDetailResponse,
      [modelCode, typeId] {
        return InstructionDetailApiService::instance().getInstructionDetailFromTypeId(modelCode, typeId);
      },
      Start::loadingAndNotify);
}
