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

// Any failure inside a request routine: one of the HTTP client, or another error given by its text form (with the
// server's own code when its answer reported the failure).
struct ApiError {
  std::optional<ClientError> client;
  QString text;
  std::optional<qint64> code;

  static ApiError fromClient(ClientError error) { return ApiError{std::move(error), {}, std::nullopt}; }
  static ApiError other(const QString& text) { return ApiError{std::nullopt, text, std::nullopt}; }
  static ApiError reported(const QString& text, std::optional<qint64> code) {
    return ApiError{std::nullopt, text, code};
  }
  QString toString() const {
    if (client) return client->toString();
    return code ? QStringLiteral("%1 (code %2)").arg(text).arg(*code) : text;
  }
};

// What an answer's envelope {"code", "msg", "success", "data"} says of itself, read before its record: the
// failure it reports, and whether it carries "data" at all.
struct AnswerVerdict {
  std::optional<ApiError> failure;
  bool hasData = true;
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
  // The envelope's own word on the answer the value was read from (no failure and data when none was judged).
  const AnswerVerdict& verdict() const { return m_verdict; }
  void setVerdict(AnswerVerdict verdict) { m_verdict = std::move(verdict); }

 private:
  std::variant<T, ApiError> m_value;
  QByteArray m_answer;
  AnswerVerdict m_verdict;
};
