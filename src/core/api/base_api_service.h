#pragma once
#include <QString>
#include <QStringList>
#include <QUrl>
#include <exception>
#include <functional>
#include <type_traits>
#include <typeinfo>

#include <qcoro/qcorotask.h>

#include "core/api/api_client.h"
#include "core/api/api_config.h"
#include "core/api/api_exception.h"
#include "core/api/api_response.h"
#include "core/api/cache_offline/offline_cache_service.h"
#include "core/api/models/device_model.h"
#include "core/api/models/instruction.h"
#include "core/api/models/instruction_detail_vo.h"
#include "core/api/models/instruction_type_res.h"
#include "core/api/models/language_support_lists.h"
#include "core/api/models/model_status.h"
#include "core/api/models/record_events.h"
#include "core/api/models/record_json.h"
#include "core/api/models/upload_file_response.h"
#include "core/api/models/user_config_file.h"
#include "core/api/models/user_file.h"
#include "core/api/network_error_hook.h"
#include "core/api/root_text.h"
#include "core/app/app_services.h"

// The record types that an offline answer can be rebuilt into.
template <typename T>
inline constexpr bool kOfflineReadable =
    std::is_same_v<T, ModelListResponse> || std::is_same_v<T, ModelStatusListResponse> ||
    std::is_same_v<T, UserFileListResponse> || std::is_same_v<T, InstructionTypeListResponse> ||
    std::is_same_v<T, InstructionDetailResponse> || std::is_same_v<T, UserCapacityResponse> ||
    std::is_same_v<T, UploadFileResponse> || std::is_same_v<T, InstructionResponse> ||
    std::is_same_v<T, InstructionAddUpdateResponse> || std::is_same_v<T, InstructionDeleteResponse> ||
    std::is_same_v<T, ModelResponse> || std::is_same_v<T, LanguageSupportLists> ||
    std::is_same_v<T, DeleteFileResponse>;

// The base of every endpoint service: one call wrapper that answers from the offline cache or runs the request,
// stores cacheable answers and turns every failure into an error ApiResponse (never throws).
class BaseApiService {
 public:
  template <typename T>
  using Request = std::function<QCoro::Task<ApiResult<T>>()>;

  // Endpoints whose network failures never open the network-error dialog.
  static const QStringList& dialogExemptEndpoints();
  static bool isNetworkError(const ApiError& error);

  // endpoint: the plain path text the request posts to (cache key, never-cached and dialog-exempt tests);
  // parameters: only identify the answer in the cache, never sent from here.
  template <typename T>
  QCoro::Task<ApiResponse<T>> safeApiCall(Request<T> request, QString endpoint, Json parameters = nullptr,
                                          NetworkErrorBox dialog = NetworkErrorBox::shown) {
    if (m_config.offlineMode()) co_return answerOffline<T>(endpoint, parameters);
    ApiResult<T> result = co_await runGuarded(std::move(request));
    if (result.ok() && OfflineCacheService::shouldCache(endpoint)) {
      // The copy stands for this endpoint offline, so only a good answer replaces it: one that reports a failure
      // is an error here, and one without data is handed on but never stored.
      if (result.verdict().failure) {
        ApiError reported = *result.verdict().failure;
        result = ApiResult<T>(std::move(reported));
      } else if (result.verdict().hasData) {
        if constexpr (requires(const T& record) { record.toJson(); }) {
          // The answer as received when the record was read from it whole: writing a large catalogue out again
          // costs more than reading it, and writes every absent field as well.
          if (!result.answer().isEmpty()) {
            storeInCache(endpoint, result.answer(), parameters);
          } else {
            storeInCache(endpoint, json::dump(result.value().toJson()).toUtf8(), parameters);
          }
        }
      }
    }
    if (result.ok()) co_return ApiResponse<T>::success(std::move(result.value()));
    const ApiException failure = co_await handleFailure(result.error(), endpoint, dialog);
    co_return ApiResponse<T>::error(failure.message, failure.code);
  }

  // An object body goes to the record's reader (T::fromJson unless another is given); any other body, or a
  // failed read, is an error. A record read carries the answer's bytes (see ApiResult::answer) and the envelope's
  // verdict; a read that fails on an answer reporting a failure gives that failure.
  template <typename T>
  ApiResult<T> parseResponse(const ApiReply& reply, T (*reader)(const Json&) = &T::fromJson) const {
    if (!reply.body.is_object()) return parseFailure(bodyTypeError(reply.body));
    ApiResult<T> result = [&]() -> ApiResult<T> {
      try {
        ApiResult<T> read(reader(reply.body));
        read.setAnswer(reply.bytes);
        return read;
      } catch (const record_json::RecordReadError& e) {
        return parseFailure(e.text());
      }
    }();
    return judged(std::move(result), reply.body);
  }

  // Rebuilds a record from cached JSON.
  template <typename T>
  static ApiResult<T> deserializeResponse(const Json& json) {
    if constexpr (kOfflineReadable<T>) {
      try {
        return T::fromJson(json);
      } catch (const record_json::RecordReadError& e) {
        return deserializeFailure(e.text());
      }
    } else {
      return deserializeFailure(QStringLiteral("unsupported response type: ") + QString::fromLatin1(typeid(T).name()));
    }
  }

 protected:
  // The server's settings, its client and the offline cache, made before any endpoint service.
  explicit BaseApiService(const AppServices& services);

  ApiClient& apiClient() const { return m_client; }
  OfflineCacheService& cacheService() const { return m_cache; }

  // Posts and reads the reply with parseResponse<T>.
  template <typename T>
  QCoro::Task<ApiResult<T>> postAndParse(QString path, RequestBody body = {}, Json query = nullptr,
                                         T (*reader)(const Json&) = &T::fromJson) {
    ApiResult<ApiReply> reply = co_await apiClient().post(path, std::move(body), std::move(query));
    if (!reply.ok()) co_return reply.error();
    co_return parseResponse<T>(reply.value(), reader);
  }

  // Posts and reads the reply's "data" list (empty when absent or null), each element with T::fromJson. A bare
  // list keeps no envelope for its caller to judge, so an answer that reports a failure is that failure here.
  template <typename T>
  QCoro::Task<ApiResult<QList<T>>> postAndReadDataList(QString path, RequestBody body) {
    ApiResult<ApiReply> reply = co_await apiClient().post(path, std::move(body));
    if (!reply.ok()) co_return reply.error();
    if (AnswerVerdict verdict = judgeAnswer(reply.value().body); verdict.failure) co_return *verdict.failure;
    const Json* list = nullptr;
    if (const QString problem = dataListProblem(reply.value().body, &list); !problem.isEmpty()) {
      co_return parseFailure(problem);
    }
    QList<T> items;
    if (!list) co_return items;
    try {
      for (const Json& element : *list) items.append(T::fromJson(element));
    } catch (const record_json::RecordReadError& e) {
      co_return parseFailure(e.text());
    }
    co_return items;
  }

  // Posts to prefix + segment (a model code as one URL path segment) and reads the reply with parseResponse<T>.
  // "", "." and ".." would not stay a segment of their own (the URL drops or climbs them, "%2E" included): such a
  // segment is refused and nothing is sent.
  template <typename T>
  QCoro::Task<ApiResult<T>> postToSegmentAndParse(QString prefix, QString segment, Json query = nullptr) {
    if (const QString refusal = segmentRefusal(segment); !refusal.isEmpty()) co_return ApiError::other(refusal);
    co_return co_await postAndParse<T>(prefix + QString::fromLatin1(QUrl::toPercentEncoding(segment)), {},
                                       std::move(query));
  }

  // An unreadable reply: the detail is logged and follows the translated sentence.
  ApiError parseFailure(const QString& failure) const;
  // The envelope's verdict on an answer object: a failure when its "code" is an integer other than 0 and 200 (the
  // two the server gives with success) or its "success" is present and not true (true, the text "true" or the
  // number 1), shown with its "msg" (or "message"); and whether "data" is there.
  AnswerVerdict judgeAnswer(const Json& body) const;
  // result with the verdict of body; a failed read of an answer that reports a failure gives that failure (the
  // server's word says more than the read's).
  template <typename T>
  ApiResult<T> judged(ApiResult<T> result, const Json& body) const {
    AnswerVerdict verdict = judgeAnswer(body);
    if (!result.ok() && verdict.failure) return *verdict.failure;
    result.setVerdict(std::move(verdict));
    return result;
  }
  static QString bodyTypeError(const Json& body);

 private:
  static QString segmentRefusal(const QString& segment);
  static QString unexpectedFailure(const std::exception& failure);

  // Runs a request routine; an exception that it lets out becomes its error, so none crosses safeApiCall.
  template <typename T>
  static QCoro::Task<ApiResult<T>> runGuarded(Request<T> request) {
    try {
      co_return co_await request();
    } catch (const std::exception& failure) {
      co_return ApiError::other(unexpectedFailure(failure));
    }
  }
  static ApiError deserializeFailure(const QString& failure);
  static QString dataListProblem(const Json& body, const Json** list);
  void storeInCache(const QString& endpoint, const QByteArray& json, const Json& parameters);
  QCoro::Task<ApiException> handleFailure(ApiError error, QString endpoint, NetworkErrorBox dialog);

  template <typename T>
  ApiResponse<T> answerOffline(const QString& endpoint, const Json& parameters) {
    // A large catalogue reads straight into its records; a text they do not take reads the ordinary way, which
    // gives the same record or its error.
    if constexpr (record_events::kReadable<T>) {
      const std::optional<QByteArray> text = cacheService().getCachedText(endpoint, parameters);
      if (!text) return ApiResponse<T>::error(QStringLiteral("离线模式下无可用缓存数据"));
      if (std::optional<T> record = record_events::read<T>(*text)) return ApiResponse<T>::success(std::move(*record));
    }
    const std::shared_ptr<const Json> cached = cacheService().getCachedResponse(endpoint, parameters);
    if (!cached) return ApiResponse<T>::error(rootText(m_services->root, QStringLiteral("gui_noOfflineCacheData")));
    ApiResult<T> rebuilt = cached->is_object()
                               ? deserializeResponse<T>(*cached)
                               : ApiResult<T>(ApiError::other(QStringLiteral("cached data is not a JSON object")));
    if (!rebuilt.ok()) return ApiResponse<T>::error(offlineFailure(rebuilt.error()));
    return ApiResponse<T>::success(std::move(rebuilt.value()));
  }
  QString offlineFailure(const ApiError& error) const;

  // The owner's bundle, whose screen (the network-error dialog) and root join it after the services are made.
  const AppServices* m_services;
  const ApiConfig& m_config;
  ApiClient& m_client;
  OfflineCacheService& m_cache;
};
