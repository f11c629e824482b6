#include "core/app/toast_service.h"

#include <QPointer>

#include "core/app/diagnostics.h"
#include "core/app/toast_notification_manager.h"

namespace {
QPointer<ToastNotificationManager>& managerRef() {
  static QPointer<ToastNotificationManager> manager;
  return manager;
}

QString oneLine(QString text) { return text.replace(QLatin1Char('\n'), QLatin1Char(' ')); }
}  // namespace

void ToastService::setManager(ToastNotificationManager* manager) { managerRef() = manager; }

void ToastService::clearManager(ToastNotificationManager* manager) {
  if (managerRef() == manager) managerRef() = nullptr;
}

ToastNotificationManager* ToastService::manager() { return managerRef().data(); }

void ToastService::showSuccess(const QString& text) { show(oneLine(text), ToastType::success); }

void ToastService::showInfo(const QString& text) { show(oneLine(text), ToastType::info); }

void ToastService::showError(const QString& text) {
  QString cleaned = text;
  if (cleaned.contains(QStringLiteral("Exception:"))) cleaned.remove(QStringLiteral("Exception: "));
  show(oneLine(cleaned), ToastType::error);
}

void ToastService::show(const QString& text, ToastType type) {
  ToastNotificationManager* manager = managerRef().data();
  if (!manager) {
    diag(QStringLiteral(
        "Toast service is not initialized. Please ensure ToastServiceWrapper is added to the application root"));
    return;
  }
  if (text.isEmpty()) {
    diag(QStringLiteral("Warning: Attempting to display a Toast with empty message"));
    manager->showToast(QStringLiteral("Key is Empty"), type);
    return;
  }
  manager->showToast(text, type);
}
