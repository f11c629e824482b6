/*
 * Fetches a JSON file over HTTP and replaces the target only after every check has passed. The
 * checks run in a fixed order: address, size, deadline, HTTP status, network error, JSON limits,
 * then shape.
 */
#include "core/api/json_file_download.h"

#include <qcoro/qcoronetworkreply.h>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <cmath>

#include "core/app/diagnostics.h"
#include "core/util/atomic_file.h"
#include "core/util/json.h"
#include "core/util/transfer_deadline.h"
#include "core/util/web_address.h"

namespace {
// Qt's limit on a stretch without any bytes moving; a slow but steady transfer does not trip it,
// which is why a TransferDeadline is set as well.
constexpr int kTransferTimeoutMs = 30000;
}  // namespace

// The parameters are taken by value because the coroutine still uses them after it has been
// suspended.
QCoro::Task<QString> downloadJsonFile(QString url, QString target, JsonShape accepted) {
  if (const QString refusal = web_address::refusal(url); !refusal.isEmpty()) co_return refusal;
  QNetworkAccessManager network;
  QNetworkRequest request{QUrl(url)};
  request.setTransferTimeout(kTransferTimeoutMs);
  QNetworkReply* reply = network.get(request);
  const TransferDeadline deadline(reply);
  // A file beyond the JSON reader's size limit is cut off as soon as it shows, never held whole.
  bool tooLarge = false;
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, &tooLarge](qint64 received, qint64 total) {
    // total is -1 while the size is unknown, so then only the received bytes can trip the limit.
    if (received > json::kMaxBytes || total > json::kMaxBytes) {
      // Queued, so that abort does not end the reply from within its own progress signal; the flag
      // keeps it to one call.
      if (!tooLarge) QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
      tooLarge = true;
      return;
    }
    if (total > 0) {
      diag(QStringLiteral("Download progress: %1%").arg(std::lround(100.0 * received / total)));
    }
  });
  co_await qCoro(reply).waitForFinished();
  // Tested before the network error, because the abort above would otherwise be reported as a
  // plain cancellation.
  if (tooLarge) {
    reply->deleteLater();
    co_return QStringLiteral("the answer is larger than %1 bytes").arg(json::kMaxBytes);
  }
  if (deadline.hasRunOut()) {
    reply->deleteLater();
    co_return deadline.failureText();
  }
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QByteArray body = reply->readAll();
  const QNetworkReply::NetworkError networkError = reply->error();
  const QString networkErrorText = reply->errorString();
  reply->deleteLater();
  // Status 0 means no HTTP answer came, so the network error speaks instead. A 404 also sets a
  // network error, but is reported as "HTTP status 404".
  if (status != 0 && (status < 200 || status > 299)) co_return QStringLiteral("HTTP status %1").arg(status);
  if (networkError != QNetworkReply::NoError) co_return networkErrorText;
  QString parseError;
  json::ParseFailure failure = json::ParseFailure::none;
  const Json value = json::parse(body, &parseError, &failure);
  const bool shapeAccepted = value.is_object() || (accepted == JsonShape::ObjectOrList && value.is_array());
  if (failure == json::ParseFailure::limit || failure == json::ParseFailure::tooMany)
    co_return QStringLiteral("the answer is refused: ") + parseError;
  if (!parseError.isEmpty() || !shapeAccepted) {
    co_return accepted == JsonShape::Object ? QStringLiteral("the answer is not a JSON object")
                                            : QStringLiteral("the answer is not a JSON object or list");
  }
  QString error;
  // The bytes are written as received, not formatted anew from the parsed value.
  if (!atomic_file::write(target, body, &error)) co_return error;
  co_return QString();
}
