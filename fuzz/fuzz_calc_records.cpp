// Calculation records: one record's fromJson and its round trip, and the records file as the record window
// reads it.
#include <qcoro/qcorotask.h>

#include "core/api/models/record_json.h"
#include "core/calculator/calculation_record.h"
#include "core/calculator/calculation_record_service.h"
#include "core/calculator/records_file.h"
#include "core/util/json.h"
#include "fuzz_support.h"

using fuzzsupport::check;

namespace {
void oneRecord(const QByteArray& text) {
  const Json json = json::parse(text);
  if (json.is_discarded()) return;
  const std::optional<CalculationRecord> record = record_json::tryRead<CalculationRecord>(json);
  if (!record) return;
  const Json written = record->toJson();
  QString error;
  const std::optional<CalculationRecord> again = record_json::tryRead<CalculationRecord>(written, &error);
  check(again.has_value(), QStringLiteral("a record does not read its own JSON: ") + error);
  check(json::dump(again->toJson()) == json::dump(written), QStringLiteral("a record writes other JSON read back"));
}

void recordsFile(const QByteArray& text) {
  CalculationRecordService& service = CalculationRecordService::getInstance();
  fuzzsupport::writeFile(service.filePath(), text);
  for (const CalculationRecord& record : service.getRecords()) record.toJson();
  // An element that is no readable record is kept as its own bytes, which read as that element.
  const records_file::Decoded decoded = records_file::decode(text);
  if (decoded.unreadable.isEmpty()) return;
  const Json list = json::parse(text);
  for (const records_file::Unreadable& element : decoded.unreadable) {
    check(list.is_array() && json::parse(element.text) == list[size_t(element.index)],
          QStringLiteral("an unreadable element is kept as other bytes: ") + QString::fromUtf8(element.text));
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::init();
  fuzzsupport::InputPieces parts(data, size);
  if (parts.choose(2) == 0) {
    oneRecord(parts.next());
  } else {
    recordsFile(parts.next());
  }
  return 0;
}
