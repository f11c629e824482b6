#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include "core/app/toast_data.h"

class QTimer;

// The toast stack of one window: the list of toasts shown (oldest first, at most 3), the 3 s dismiss timer
// and the fade-out of each shown toast. The UI draws what it reports; the rules and timers live here.
//
// Every change of the list rebuilds the stack. A shown toast is known by its identity,
// "toast_" + creation time in ms + "_" + its place: an identity that is new is shown afresh (appearance and
// a new timer); one that stays keeps its state, and its timer starts again when its entry is unchanged.
class ToastNotificationManager : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxToasts = 3;
  static constexpr int kDismissMs = 3000;
  static constexpr int kFadeMs = 300;
  static constexpr int kFirstTopOffset = 80;
  static constexpr int kTopOffsetStep = 56;

  struct Shown {
    QString identity;
    ToastData data;
    int index;
    int topOffset;
    bool fading;
  };

  explicit ToastNotificationManager(QObject* parent = nullptr);
  ~ToastNotificationManager() override;

  void showToast(const QString& text, ToastType type);
  // Removes the first entry equal to data.
  void removeToast(const ToastData& data);

  const QList<ToastData>& toasts() const { return m_toasts; }
  QList<Shown> shown() const;
  // The close button or the timer: fades the toast out, then removes it while it is still shown.
  // Ignored for a toast no longer shown or already fading.
  void dismiss(const QString& identity);
  // Milliseconds left before the toast fades by itself; -1 when it is not shown or not counting.
  int remainingMs(const QString& identity) const;

 signals:
  // A new identity: the UI runs the appearance.
  void toastCreated(const QString& identity);
  // A kept identity, possibly with a new entry.
  void toastUpdated(const QString& identity);
  void toastFadingOut(const QString& identity);
  // The identity left the stack: the UI drops its card.
  void toastDisposed(const QString& identity);
  // After each rebuild.
  void changed();

 private:
  // A slot may go while its own timer is signalling: timers are released through the event loop.
  struct TimerRelease {
    void operator()(QTimer* timer) const;
  };
  using SlotTimer = std::unique_ptr<QTimer, TimerRelease>;
  struct Slot {
    QString identity;
    ToastData data;
    int index = 0;
    bool fading = false;
    SlotTimer dismissTimer;
    SlotTimer fadeTimer;
  };
  void rebuild();
  Slot* find(const QString& identity);
  const Slot* find(const QString& identity) const;
  void startDismissTimer(Slot& slot);
  void fadeFinished(const QString& identity);

  QList<ToastData> m_toasts;
  std::vector<std::unique_ptr<Slot>> m_slots;
};
