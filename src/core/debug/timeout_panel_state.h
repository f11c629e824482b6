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
  // Stores the local switch and the typed timeout; a text that is not a whole number keeps the current timeout.
  // With the switch on, a whole number outside the controller's range stores nothing and gives false: the panel
  // says why and stays open.
  bool save();
  // Whether the last save was refused for its number.
  bool outOfRange() const { return m_outOfRange; }

 signals:
  // The controller's values were copied again.
  void reloaded();
  void enabledChanged();
  void outOfRangeChanged();

 private:
  void reload();
  void setOutOfRange(bool outOfRange);

  QPointer<TimeStampSplitController> m_controller;
  bool m_enabled = false;
  QString m_timeoutText;
  bool m_outOfRange = false;
};
