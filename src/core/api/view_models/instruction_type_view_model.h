#pragma once
#include <QList>

#include "core/api/models/instruction_type_res.h"
#include "core/api/view_models/view_model.h"

// The instruction types of the configuration menus, made by a page for one load.
class InstructionTypeViewModel : public ViewModel {
  Q_OBJECT
 public:
  explicit InstructionTypeViewModel(QObject* parent = nullptr);

  const ApiResponse<InstructionTypeListResponse>& instructionTypesResponse() const {
    return m_instructionTypesResponse;
  }
  QList<InstructionTypeRes> types() const;

  QCoro::Task<void> fetchAllInstructionTypes();

 private:
  ApiResponse<InstructionTypeListResponse> m_instructionTypesResponse;
};
