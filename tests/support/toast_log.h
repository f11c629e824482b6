#pragma once
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QStringList>
#include <utility>

#include "core/app/toast_notification_manager.h"

namespace testsupport {

// Every toast that reached a stack while the log lives, in order, with the time it arrived (toasts already on the
// stack when it begins, from an earlier step, are not counted). A toast is known by its text and creation time: its
// identity in the stack changes as others come and go, and the stack keeps one of two equal toasts.
class ToastLog {
 public:
  explicit ToastLog(ToastNotificationManager& stack) {
    m_clock.start();
    for (const ToastData& toast : stack.toasts()) m_seen << std::make_pair(toast.message(), toast.createdAt());
    QObject::connect(&stack, &ToastNotificationManager::changed, &m_context, [this, &stack] {
      for (const ToastData& toast : stack.toasts()) {
        const auto key = std::make_pair(toast.message(), toast.createdAt());
        if (m_seen.contains(key)) continue;
        m_seen << key;
        texts << toast.message();
        arrivals << m_clock.elapsed();
      }
    });
  }
  void clear() {
    texts.clear();
    arrivals.clear();
  }

  QStringList texts;
  QList<qint64> arrivals;  // ms since the log began

 private:
  QObject m_context;
  QElapsedTimer m_clock;
  QList<std::pair<QString, QDateTime>> m_seen;
};

}  // namespace testsupport
