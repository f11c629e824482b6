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
  void setTimeoutText(const QString& text) { m_timeoutText = text; }
  // Stores the local switch and the typed timeout; a text that is not a whole number keeps the current timeout.
  void save();

 signals:
  // The controller's values were copied again.
  void reloaded();
  void enabledChanged();

 private:
  void reload();

  QPointer<TimeStampSplitController> m_controller;
  bool m_enabled = false;
  QString m_timeoutText;
};
