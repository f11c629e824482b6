#pragma once
#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>
#include <variant>

#include "core/api/api_reply.h"

class AppRoot;

// The kinds of failure of the HTTP client.
enum class ClientErrorKind {
  connectionTimeout,
  sendTimeout,
  receiveTimeout,
  badCertificate,
  badResponse,  // status outside 200 to 299
  cancel,
  connectionError,
  unknown,
};

// A failure of the HTTP client.
struct ClientError {
  ClientErrorKind kind = ClientErrorKind::unknown;
  QString message;                   // the client's own text
  std::optional<ApiReply> response;  // with badResponse
  QString innerError;                // text form of the underlying failure, if any

  QString toString() const;
};

// Any failure inside a request routine: one of the HTTP client, or another error given by its text form.
struct ApiError {
  std::optional<ClientError> client;
  QString text;

  static ApiError fromClient(ClientError error) { return ApiError{std::move(error), {}}; }
  static ApiError other(const QString& text) { return ApiError{std::nullopt, text}; }
  QString toString() const { return client ? client->toString() : text; }
};

// The failure handed to the caller of a server call: a message and, when the failure came with one, a code.
struct ApiException {
  QString message;
  std::optional<qint64> code;

  // "ApiException: " + message + " (code: " + code + ")", an absent code written as "null".
  QString toString() const;

  // root: the window's, whose language the message is in (the key itself without one).
  static ApiException fromClientError(const ClientError& error, AppRoot* root);
  static ApiException fromError(const ApiError& error, AppRoot* root);
};

// The outcome of a request routine: a value or an ApiError.
template <typename T>
class ApiResult {
 public:
  ApiResult(T value) : m_value(std::move(value)) {}
  ApiResult(ApiError error) : m_value(std::move(error)) {}

  bool ok() const { return m_value.index() == 0; }
  const T& value() const { return std::get<0>(m_value); }
  T& value() { return std::get<0>(m_value); }
  const ApiError& error() const { return std::get<1>(m_value); }

  // The JSON answer the value was read from whole, when it was (the offline cache stores these bytes rather than
  // writing the record out again); empty otherwise.
  const QByteArray& answer() const { return m_answer; }
  void setAnswer(QByteArray bytes) { m_answer = std::move(bytes); }

 private:
  std::variant<T, ApiError> m_value;
  QByteArray m_answer;
};
