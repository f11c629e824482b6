#pragma once
#include <QList>
#include <QString>
#include <optional>

#include "core/util/json.h"

// One choice of a parameter or reply field. All fields nullable.
struct ParamItemVO {
  std::optional<qint64> id;
  std::optional<QString> name;
  std::optional<qint64> sort;
  std::optional<QString> value;

  static ParamItemVO fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const ParamItemVO&) const = default;
};

// One allowed range of a parameter.
struct DataRangeVO {
  std::optional<QString> maxValue;
  std::optional<QString> minValue;

  static DataRangeVO fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const DataRangeVO&) const = default;
};

// One parameter of an instruction. All fields nullable; the lists stay null when absent.
struct InstructionParamVO {
  std::optional<QString> defaultVal;
  std::optional<qint64> enabledFlag;
  std::optional<QString> executeFlag;
  std::optional<qint64> id;
  std::optional<QString> maxValue;
  std::optional<QString> minValue;
  std::optional<QString> msg;
  std::optional<QString> name;
  std::optional<QList<ParamItemVO>> paramItemVO;
  std::optional<qint64> sort;
  std::optional<QString> type;
  std::optional<QString> unit;
  std::optional<QList<DataRangeVO>> dataRangeVO;

  static InstructionParamVO fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const InstructionParamVO&) const = default;
};

// One field of an instruction's reply. All fields nullable.
struct ResultParamVO {
  std::optional<qint64> enabledFlag;
  std::optional<qint64> id;
  std::optional<qint64> index;
  std::optional<QString> name;
  std::optional<QList<ParamItemVO>> paramItemVO;
  std::optional<qint64> sort;

  static ResultParamVO fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const ResultParamVO&) const = default;
};

// One configurable instruction of a model. All fields nullable.
struct InstructionDetailVO {
  std::optional<QString> content;
  std::optional<qint64> id;
  std::optional<QString> msg;
  std::optional<QString> name;
  std::optional<QList<InstructionParamVO>> params;
  std::optional<QString> queryCmd;
  std::optional<QString> resultContent;
  std::optional<QList<ResultParamVO>> resultParamVOS;
  std::optional<QString> resultSplit;
  std::optional<qint64> sort;
  std::optional<QString> typeId;
  std::optional<QString> typeName;
  std::optional<qint64> waitRespond;
  std::optional<qint64> showQueryCmd;
  std::optional<QString> executeFlag;

  static InstructionDetailVO fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const InstructionDetailVO&) const = default;
};

// Reply of "/instruction/detail/" + model code.
struct InstructionDetailResponse {
  QList<InstructionDetailVO> data;
  std::optional<qint64> code;
  std::optional<QString> msg;

  static InstructionDetailResponse fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const InstructionDetailResponse&) const = default;
};
