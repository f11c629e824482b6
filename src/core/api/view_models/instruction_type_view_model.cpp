/*
 * Loads the full set of instruction types into one slot through fill(), which signals at the start
 * and at the end; types() gives an empty list while the slot holds no data.
 */
#include "core/api/view_models/instruction_type_view_model.h"

#include "core/api/instruction_type_api_service.h"

InstructionTypeViewModel::InstructionTypeViewModel(InstructionTypeApiService& api, QObject* parent)
    : ViewModel(parent), m_api(api) {}

QList<InstructionTypeRes> InstructionTypeViewModel::types() const {
  return m_instructionTypesResponse.data ? m_instructionTypesResponse.data->data : QList<InstructionTypeRes>();
}

QCoro::Task<void> InstructionTypeViewModel::fetchAllInstructionTypes() {
  return fill<InstructionTypeListResponse>(
      &m_instructionTypesResponse, [service = &m_api] { return service->getAllInstructionTypes(); },
      Start::loadingAndNotify);
}
