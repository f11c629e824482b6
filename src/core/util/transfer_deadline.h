#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

class QNetworkReply;

// The whole time a network reply may take, however its body trickles in: the idle time-outs only count silences,
// so a server that sends a byte every few seconds would keep a transfer running for ever. When it runs out, the
// reply is aborted (from the event loop) and ranOut() is told.
// A download earns time with what it receives: each byte adds 1 / kMinBytesPerSecond s to the base, so a large
// download that keeps that average ends whole, while a trickle ends near the base. A declared length earns
// nothing: a server may declare any size.
class TransferDeadline : public QObject {
  Q_OBJECT
 public:
  // The base of every deadline, a named duration (clock_source::scaledMs): three minutes, as for the server's calls.
  static constexpr int kBaseMs = 180000;
  // A shortened base (a test's time scale) stays at least this long: a small download from this machine ends
  // well within it however busy the machine is.
  static constexpr int kShortestBaseMs = 2000;
  // The slowest average a download may keep beyond the base: 16 KiB/s (128 kbit/s, a poor mobile link).
  static constexpr qint64 kMinBytesPerSecond = 16 * 1024;

  // A download's deadline: the scaled base (at least kShortestBaseMs), and what its received bytes earn.
  explicit TransferDeadline(QNetworkReply* reply);
  // A fixed deadline of limitMs (a server call, whose answer is held to a size of its own).
  TransferDeadline(QNetworkReply* reply, int limitMs);

  bool hasRunOut() const { return m_ranOut; }
  // The deadline so far: the base and what the bytes received earned, in ms.
  qint64 limitMs() const;
  // Why the download failed, once it ran out: "the download did not end within N s".
  QString failureText() const;

 signals:
  void ranOut();

 private:
  TransferDeadline(QNetworkReply* reply, int baseMs, qint64 bytesPerSecond);
  void check();

  QNetworkReply* m_reply;
  int m_baseMs;
  qint64 m_bytesPerSecond;
  qint64 m_received = 0;
  bool m_counted = true;        // no bytes came since Qt last told how many it received
  bool m_verdictWaits = false;  // the deadline passed while bytes were not counted yet
  bool m_ranOut = false;
  QElapsedTimer m_started;
  QTimer m_timer;
};
