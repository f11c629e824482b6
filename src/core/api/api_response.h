#pragma once
#include <QString>
#include <optional>
#include <utility>

enum class ApiStatus { initial, loading, success, error };

// The result of every server call: data with success, a message (and maybe a code) with error.
template <typename T>
struct ApiResponse {
  ApiStatus status = ApiStatus::initial;
  std::optional<T> data;
  std::optional<QString> message;
  std::optional<qint64> code;

  static ApiResponse initial() { return ApiResponse(); }
  static ApiResponse loading() {
    ApiResponse r;
    r.status = ApiStatus::loading;
    return r;
  }
  static ApiResponse success(T value) {
    ApiResponse r;
    r.status = ApiStatus::success;
    r.data = std::move(value);
    return r;
  }
  static ApiResponse error(const QString& message, std::optional<qint64> code = std::nullopt) {
    ApiResponse r;
    r.status = ApiStatus::error;
    r.message = message;
    r.code = code;
    return r;
  }
};
