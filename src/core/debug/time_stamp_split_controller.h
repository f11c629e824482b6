#pragma once
#include <QObject>

// The switch and timeout of the received-data time-stamp split: while enabled, every byte received within
// timeoutMs after the first of a group becomes one log line. The timeout lies between kMinTimeoutMs and
// kMaxTimeoutMs; 0 means the group ends with the current turn of the event loop.
class TimeStampSplitController : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMinTimeoutMs = 0;
  // A minute: far beyond any pause between a device's replies, and bytes never wait longer than that to be shown.
  static constexpr int kMaxTimeoutMs = 60000;

  explicit TimeStampSplitController(QObject* parent = nullptr) : QObject(parent) {}

  bool enabled() const { return m_enabled; }
  int timeoutMs() const { return m_timeoutMs; }
  // Notifies only when the value changed.
  void setEnabled(bool enabled);
  // Stores each value that differs and notifies once when at least one did; a timeout outside the range is taken
  // as its nearest end.
  void update(bool enabled, int timeoutMs);

 signals:
  void changed();

 private:
  bool m_enabled = true;
  int m_timeoutMs = 100;
};
