#include "core/api/view_models/instruction_type_view_model.h"

#include "core/api/instruction_type_api_service.h"

InstructionTypeViewModel::InstructionTypeViewModel(QObject* parent) : ViewModel(parent) {}

QList<InstructionTypeRes> InstructionTypeViewModel::types() const {
  return m_instructionTypesResponse.data ? m_instructionTypesResponse.data->data : QList<InstructionTypeRes>();
}

QCoro::Task<void> InstructionTypeViewModel::fetchAllInstructionTypes() {
  return fill<InstructionTypeListResponse>(
      &m_instructionTypesResponse, [] { return InstructionTypeApiService::instance().getAllInstructionTypes(); },
      Start::loadingAndNotify);
}
