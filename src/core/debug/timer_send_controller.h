#pragma once
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

// Repeats one command at a fixed period until stopped. The first send comes one period after start(); every period
// asks the owner's exclusion check first. A period does not wait for the send before it, so slow sends overlap;
// each one that the owner's send path reports sent is counted, one it reports failed is counted apart, and a send of
// an earlier run never counts in the current one.
class TimerSendController : public QObject {
  Q_OBJECT
 public:
  static constexpr int kIntervalForBadText = 1000;

  // The owner's send path: true when the send went out.
  using SendFunction = std::function<QCoro::Task<bool>(QString)>;
  // The owner's exclusion check; it tells the user itself why it refuses.
  using CheckFunction = std::function<bool()>;

  explicit TimerSendController(QObject* parent = nullptr);

  bool isRunning() const { return m_running; }
  int sentCount() const { return m_sentCount; }
  // Sends of the current run that did not go out.
  int failedCount() const { return m_failedCount; }
  const QString& command() const { return m_command; }
  int intervalMs() const { return m_intervalMs; }
  void setCommand(const QString& command);
  void setIntervalMs(int intervalMs);
  void setOnSend(SendFunction onSend) { m_onSend = std::move(onSend); }
  void setCanStart(CheckFunction canStart) { m_canStart = std::move(canStart); }

  // Refuses silently when running, without a send path, with an empty command or an interval below 1, or when the
  // exclusion check refuses.
  void start();
  // Ends the run at once; a send under way completes and is counted (as sent or failed).
  void stop();

  // The interval field's text: a whole number as typed (0 and negatives too), anything else 1000.
  static int intervalFromText(const QString& text);
  // The interval field's text when a panel opens. Below 1 the panel shows `defaultIntervalMs` and hands it to the
  // controller too, so Start does what the field shows.
  QString adoptPanelInterval(int defaultIntervalMs);

 signals:
  void changed();

 private:
  void onPeriod();
  QCoro::Task<void> sendOnce(QString command, quint64 run);

  bool m_running = false;
  int m_sentCount = 0;
  int m_failedCount = 0;
  QTimer m_timer;
  QString m_command;
  int m_intervalMs = 1000;
  SendFunction m_onSend;
  CheckFunction m_canStart;
  quint64 m_run = 0;
};
