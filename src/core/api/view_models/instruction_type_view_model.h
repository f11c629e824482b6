#pragma once
#include <QList>

#include "core/api/models/instruction_type_res.h"
#include "core/api/view_models/view_model.h"

class InstructionTypeApiService;

// The instruction types of the configuration menus, made by a page for one load.
class InstructionTypeViewModel : public ViewModel {
  Q_OBJECT
 public:
  explicit InstructionTypeViewModel(InstructionTypeApiService& api, QObject* parent = nullptr);

  const ApiResponse<InstructionTypeListResponse>& instructionTypesResponse() const {
    return m_instructionTypesResponse;
  }
  QList<InstructionTypeRes> types() const;

  QCoro::Task<void> fetchAllInstructionTypes();

 private:
  InstructionTypeApiService& m_api;
  ApiResponse<InstructionTypeListResponse> m_instructionTypesResponse;
};
