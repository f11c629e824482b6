/*
 * Offers one instruction reply in several views: the whole response, its list, and its error
 * state. Both fetch methods replace that reply, so the getters describe the latest request and not
 * a particular kind of fetch.
 */
#pragma once
#include <QList>
#include <optional>

#include "core/api/models/instruction_detail_vo.h"
#include "core/api/view_models/view_model.h"

class InstructionDetailApiService;

// The configurable instructions of a model, made by a page for one load.
class InstructionDetailViewModel : public ViewModel {
  Q_OBJECT
 public:
  explicit InstructionDetailViewModel(InstructionDetailApiService& api, QObject* parent = nullptr);

  const ApiResponse<InstructionDetailResponse>& instructionDetailResponse() const {
    return m_instructionDetailResponse;
  }
  QList<InstructionDetailVO> instructions() const;
  // False while loading as well, so it does not mean that instructions have arrived.
  bool hasError() const { return m_instructionDetailResponse.status == ApiStatus::error; }
  // Passes on the slot's message without looking at its status.
  std::optional<QString> errorMessage() const { return m_instructionDetailResponse.message; }

  QCoro::Task<void> fetchInstructionDetail(QString modelCode);
  QCoro::Task<void> fetchInstructionDetailFromTypeId(QString modelCode, qint64 typeId);

 private:
  InstructionDetailApiService& m_api;
  ApiResponse<InstructionDetailResponse> m_instructionDetailResponse;
};
