/*
 * Brings a shared device item in line with its model's detail record. refresh() parses the id, has
 * the view model fetch the record, polls if the options ask for it, and judges the response before
 * it touches the item. Each field then goes through take(), which compares, logs and assigns; the
 * text() overloads give take() a printable form for the field types it meets. A failure is logged
 * and returned as false, while a response without a record leaves the item as it was and counts as
 * success.
 */
#include "core/connection/model_detail_refresh.h"

#include <QCoro/QCoroTimer>
#include <QPointer>
#include <chrono>

#include "core/api/view_models/device_model_view_model.h"
#include "core/app/diagnostics.h"
#include "core/util/web_address.h"

namespace {
QString text(const std::optional<QString>& value) { return value ? *value : QStringLiteral("null"); }
QString text(const QString& value) { return value; }
template <typename N>
QString text(const std::optional<N>& value) {
  return value ? QString::number(*value) : QStringLiteral("null");
}
// Lists of the record hold addresses (drivers): each is named without its user part.
QString text(const QStringList& value) {
  QStringList shown;
  for (const QString& item : value) shown << web_address::shown(item);
  return QLatin1Char('[') + shown.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Takes the new value when it differs, with the log line "<label><old> -> <new>".
template <typename T>
void take(T& field, const T& value, const char* label) {
  // An equal value returns before the log line, so the log names real changes. The old value has
  // to be logged before the assignment overwrites it.
  if (field == value) return;
  diag(QString::fromLatin1(label) + text(field) + QStringLiteral(" -> ") + text(value));
  field = value;
}

// The item stores these numbers as optional int. take() deduces one type from both arguments, so
// the record's number type must be converted first; an absent value stays absent.
template <typename N>
std::optional<int> toInt(const std::optional<N>& value) {
  return value ? std::optional<int>(static_cast<int>(*value)) : std::nullopt;
}
}  // namespace

ModelDetailRefresh::Options ModelDetailRefresh::wiredTab() { return Options(); }

ModelDetailRefresh::Options ModelDetailRefresh::modelPicker() {
  Options options;
  options.missingBaudRate = QStringLiteral("921600");
  options.errorResponseFails = false;
  options.portProtocolAndSummary = true;
  return options;
}

ModelDetailRefresh::Options ModelDetailRefresh::bluetoothTab() {
  Options options;
  // Ten polls of 200 ms let an empty response fill for about two seconds at most.
  options.emptyResponsePolls = 10;
  return options;
}

QCoro::Task<bool> ModelDetailRefresh::refresh(DeviceItemPtr item, DeviceModelViewModel* viewModel, Options options) {
  QString error;
  bool isNumber = false;
  const qint64 id = item->id.toLongLong(&isNumber);
  // The view model can be destroyed during any wait below, so it is held weakly and tested again
  // after each one.
  QPointer<DeviceModelViewModel> model(viewModel);
  if (!isNumber) {
    error = QStringLiteral("Invalid model id: \"") + item->id + QLatin1Char('"');
  } else if (!model) {
    error = QStringLiteral("no device model view model");
  } else {
    co_await model->fetchModel(id);
    // With zero polls the response is judged right after the fetch. An error response that carries
    // no data also keeps the loop waiting until the count is used up.
    for (int poll = 0; poll < options.emptyResponsePolls && model &&
                       (model->modelResponse().status == ApiStatus::loading || !model->modelResponse().data);
         ++poll) {
      co_await QCoro::sleepFor(std::chrono::milliseconds(200));
    }
    if (!model) {
      error = QStringLiteral("the device model view model is gone");
    } else if (model->modelResponse().status == ApiStatus::error && options.errorResponseFails) {
      error = model->modelResponse().message.value_or(QStringLiteral("Fetch model detail failed"));
    }
  }
  if (!error.isEmpty()) {
    diag(QStringLiteral("Failed to get device details: ") + error);
    co_return false;
  }

  // This refers into the view model's own response. No wait follows, so the record cannot be
  // replaced while the fields are copied.
  const auto& data = model->modelResponse().data;
  if (!data) co_return true;
  const DeviceModel& record = data->data;
  DeviceItem& d = *item;
  take(d.baudRate, record.baudRate.value_or(options.missingBaudRate), "BaudRate changed: ");
  take(d.prefixSuffixEnabled, toInt(record.prefixSuffixEnabled), "PrefixSuffixEnabled changed: ");
  take(d.drivers, record.drivers.value_or(QStringList()), "Drivers changed: ");
  take(d.commandPrefix, record.commandPrefix, "CommandPrefix changed: ");
  take(d.commandSuffix, record.commandSuffix, "CommandSuffix changed: ");
  take(d.updateTime, record.updateTime, "UpdateTime changed: ");
  if (options.portProtocolAndSummary) {
    // The first name present wins: serialPortName, then serialPort, then an empty text.
    take(d.portName, record.serialPortName.value_or(record.serialPort.value_or(QString())), "SerialPortName changed: ");
    take(d.protocol, toInt(record.protocol), "BluetoothProtocol changed: ");
    diag(QStringLiteral("Device details updated successfully:"));
    diag(QStringLiteral("Baud Rate: ") + d.baudRate);
    diag(QStringLiteral("Drivers: ") + text(d.drivers));
    diag(QStringLiteral("Serial Port Name: ") + d.portName);
    diag(QStringLiteral("Command Prefix: ") + text(d.commandPrefix));
    diag(QStringLiteral("Command Suffix: ") + text(d.commandSuffix));
    diag(QStringLiteral("Prefix/Suffix Enabled: ") + text(d.prefixSuffixEnabled));
  }
  co_return true;
}
