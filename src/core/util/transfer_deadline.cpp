#include "core/util/transfer_deadline.h"

#include <QNetworkReply>
#include <algorithm>
#include <limits>

#include "core/util/clock.h"

TransferDeadline::TransferDeadline(QNetworkReply* reply)
    : TransferDeadline(reply, std::max(clock_source::scaledMs(kBaseMs), kShortestBaseMs), kMinBytesPerSecond) {}

TransferDeadline::TransferDeadline(QNetworkReply* reply, int limitMs) : TransferDeadline(reply, limitMs, 0) {}

TransferDeadline::TransferDeadline(QNetworkReply* reply, int baseMs, qint64 bytesPerSecond)
    : m_reply(reply), m_baseMs(baseMs), m_bytesPerSecond(bytesPerSecond) {
  m_timer.setSingleShot(true);
  connect(&m_timer, &QTimer::timeout, this, &TransferDeadline::check);
  if (m_bytesPerSecond > 0) {
    // Qt tells the bytes received at most every 100 ms: bytes that came since are not counted yet.
    connect(reply, &QNetworkReply::readyRead, this, [this] { m_counted = false; });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
      m_received = received;
      m_counted = true;
      if (m_verdictWaits) check();
    });
  }
  connect(reply, &QNetworkReply::finished, &m_timer, &QTimer::stop);
  m_started.start();
  m_timer.start(baseMs);
}

qint64 TransferDeadline::limitMs() const {
  return m_baseMs + (m_bytesPerSecond > 0 ? m_received * 1000 / m_bytesPerSecond : 0);
}

QString TransferDeadline::failureText() const {
  return QStringLiteral("the download did not end within %1 s").arg(double(limitMs()) / 1000.0);
}

void TransferDeadline::check() {
  // The timer is set for the deadline known when it started; bytes received since may have moved it.
  m_verdictWaits = false;
  if (m_reply->isFinished()) return;  // an ended transfer is not judged: its last count comes as it ends
  const qint64 left = limitMs() - m_started.elapsed();
  if (left > 0) {
    m_timer.start(int(std::min<qint64>(left, std::numeric_limits<int>::max())));
    return;
  }
  // Bytes not counted yet may have earned more time: the next count (with the next piece, or at the end) decides;
  // the idle time-out still ends a transfer that sends nothing more.
  if (!m_counted) {
    m_verdictWaits = true;
    return;
  }
  m_ranOut = true;
  // Queued: the abort finishes the reply, which may end this object's owner while the timer still signals.
  QMetaObject::invokeMethod(m_reply, &QNetworkReply::abort, Qt::QueuedConnection);
  emit ranOut();
}
