#pragma once
#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <functional>

#include "core/debug/cycle_command_item.h"

// Runs a list of commands, each followed by its own delay, a set number of times. The list is read again before
// every entry, so edits during a run take effect at the next entry. Listeners hear of a run at its start, at the
// start of every cycle and at its end.
//
// Every run carries its own number: a run that was stopped (or overtaken by a newer run started during its last
// wait) checks it after every wait and ends without sending or touching the newer run's state.
class CycleTaskController : public QObject {
  Q_OBJECT
 public:
  // The owner's send path: true when the send went out. A failing send does not end the run and is not counted as
  // sent.
  using SendFunction = std::function<QCoro::Task<bool>(CycleCommandItem)>;
  using CheckFunction = std::function<bool()>;

  explicit CycleTaskController(QObject* parent = nullptr);
  ~CycleTaskController() override;

  bool isRunning() const { return m_running; }
  int sentCount() const { return m_sentCount; }
  // Sends of the current run that did not go out (refused or failing).
  int failedCount() const { return m_failedCount; }
  int currentCycle() const { return m_currentCycle; }
  int cycleCount() const { return m_cycleCount; }
  const QList<CycleCommandItem>& commandItems() const { return m_items; }
  // Values below 1 are ignored.
  void setCycleCount(int count);
  // Stores a copy; no notification.
  void setCommandItems(const QList<CycleCommandItem>& items) { m_items = items; }
  void setOnSend(SendFunction onSend) { m_onSend = std::move(onSend); }
  // The panel consults it before start(); the controller does not.
  void setCanStart(CheckFunction canStart) { m_canStart = std::move(canStart); }
  const CheckFunction& canStart() const { return m_canStart; }

  // The whole run; ends when the last delay has passed or, after stop(), at the next check. Refuses silently while
  // running, with an empty list or a count below 1.
  QCoro::Task<void> start();
  // isRunning reads false at once; a send under way completes, a delay under way is not cut short.
  void stop();
  // stop(), then no listener hears of this controller again.
  void dispose();

  // Progress of the bar: currentCycle / cycleCount within 0..1.
  double progress() const;

 signals:
  void changed();

 private:
  bool stillRuns(quint64 run) const { return m_running && run == m_run; }

  bool m_running = false;
  SendFunction m_onSend;
  CheckFunction m_canStart;
  int m_sentCount = 0;
  int m_failedCount = 0;
  int m_currentCycle = 0;
  int m_cycleCount = 1;
  QList<CycleCommandItem> m_items;
  quint64 m_run = 0;
};
