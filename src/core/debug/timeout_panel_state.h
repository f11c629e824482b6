#pragma once
#include <QObject>
#include <QPointer>
#include <QString>

class TimeStampSplitController;

// The split editor while its popover is open: a local switch and the timeout's text. Nothing reaches the
// controller before save(); a change of the controller replaces unsaved edits.
class TimeoutPanelState : public QObject {
  Q_OBJECT
 public:
  explicit TimeoutPanelState(TimeStampSplitController& controller, QObject* parent = nullptr);

  bool enabled() const { return m_enabled; }
  const QString& timeoutText() const { return m_timeoutText; }
  void setEnabled(bool enabled);
  // A new text clears an earlier refusal.
  void setTimeoutText(const QString& text);
  // Stores the local switch and the typed timeout. With the switch on, a text that is not a whole number within
  // the controller's range stores nothing and gives false: the panel says why and stays open. With it off, such a
  // text keeps the current timeout.
  bool save();
  // Whether the last save was refused for its text.
  bool refused() const { return m_refused; }

 signals:
  // The controller's values were copied again.
  void reloaded();
  void enabledChanged();
  void refusedChanged();

 private:
  void reload();
  void setRefused(bool refused);

  QPointer<TimeStampSplitController> m_controller;
  bool m_enabled = false;
  QString m_timeoutText;
  bool m_refused = false;
};
