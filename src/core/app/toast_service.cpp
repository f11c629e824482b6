#include "core/app/toast_service.h"

#include "core/app/core_ui.h"
#include "core/app/diagnostics.h"
#include "core/app/toast_notification_manager.h"

namespace {
QString oneLine(QString text) { return text.replace(QLatin1Char('\n'), QLatin1Char(' ')); }
}  // namespace

ToastNotificationManager* ToastService::manager() {
  CoreUi* ui = CoreUi::current();
  return ui ? ui->toasts() : nullptr;
}

void ToastService::showSuccess(const QString& text) { show(oneLine(text), ToastType::success); }

void ToastService::showInfo(const QString& text) { show(oneLine(text), ToastType::info); }

void ToastService::showError(const QString& text) {
  QString cleaned = text;
  if (cleaned.contains(QStringLiteral("Exception:"))) cleaned.remove(QStringLiteral("Exception: "));
  show(oneLine(cleaned), ToastType::error);
}

void ToastService::show(const QString& text, ToastType type) {
  ToastNotificationManager* manager = ToastService::manager();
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
