#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

#include "core/runner/command_item.h"

class QTimer;

// What the progress dialog of a command run shows and how it closes: counters, rows, the completed flag and
// the countdown that closes a completed dialog by itself. The UI draws it and rebuilds on changed(); the
// dialog on screen belongs to it and leaves the screen on routeClosed().
class CommandProgressDialogState : public QObject {
  Q_OBJECT
 public:
  static constexpr int kAutoCloseSeconds = 5;

  struct Data {
    QString titlePrefix;
    int totalCommands = 0;
    int completedCommands = 0;
    QList<CommandItem> commands;
    bool isCompleted = false;
    bool enableAutoClose = false;
    // The label of the button that closes a completed dialog, already translated.
    QString completeText;
  };

  // onClose runs once the dialog has closed itself (its button or its countdown). A dialog that starts
  // completed with enableAutoClose starts counting down at once.
  CommandProgressDialogState(Data data, std::function<void()> onClose, QObject* parent = nullptr);

  // New rows and counters while the dialog is on screen; the countdown starts when the run turns completed.
  void update(const QList<CommandItem>& items, int completed, bool isCompleted, int total);
  // The button (and the end of the countdown): stops the countdown, closes the dialog, then onClose.
  void manualClose();
  // Takes the dialog off the screen without onClose (a close from outside).
  void closeRoute();

  bool isMounted() const { return m_mounted; }
  const QString& titlePrefix() const { return m_data.titlePrefix; }
  int totalCommands() const { return m_data.totalCommands; }
  int completedCommands() const { return m_data.completedCommands; }
  const QList<CommandItem>& commands() const { return m_data.commands; }
  bool isCompleted() const { return m_data.isCompleted; }
  bool enableAutoClose() const { return m_data.enableAutoClose; }
  bool isCountingDown() const { return m_autoCloseTimer != nullptr; }
  // Seconds left before the dialog closes itself (meaningful while counting down).
  int countdown() const { return m_countdown; }

  // "title (completed/total)"
  QString headerText() const;
  // The button's label: the data's completeText, then " (n s)" while the countdown runs.
  QString buttonText() const;

 signals:
  void changed();
  void routeClosed();

 private:
  void startAutoCloseTimer();
  void cancelAutoCloseTimer();
  void tick();

  Data m_data;
  std::function<void()> m_onClose;
  bool m_mounted = true;
  QTimer* m_autoCloseTimer = nullptr;
  int m_countdown = kAutoCloseSeconds;
};
