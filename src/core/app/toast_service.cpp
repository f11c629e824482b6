/*
 * Brings each text onto one line and hands it to the toast stack of the given window. The public
 * calls differ in the type and, for errors, in the cleaning; all of them end in show, which deals
 * with a lacking stack or text.
 */
#include "core/app/toast_service.h"

#include "core/app/core_ui.h"
#include "core/app/diagnostics.h"
#include "core/app/toast_notification_manager.h"

namespace {
QString oneLine(QString text) { return text.replace(QLatin1Char('\n'), QLatin1Char(' ')); }
}  // namespace

ToastNotificationManager* ToastService::manager(CoreUi* ui) { return CoreUi::lookup(ui, &CoreUi::toasts); }

void ToastService::showSuccess(CoreUi* ui, const QString& text) { show(ui, oneLine(text), ToastType::success); }

void ToastService::showInfo(CoreUi* ui, const QString& text) { show(ui, oneLine(text), ToastType::info); }

// "Exception: disk\nfull" is shown as "disk full".
void ToastService::showError(CoreUi* ui, const QString& text) {
  QString cleaned = text;
  if (cleaned.contains(QStringLiteral("Exception:"))) cleaned.remove(QStringLiteral("Exception: "));
  show(ui, oneLine(cleaned), ToastType::error);
}

void ToastService::show(CoreUi* ui, const QString& text, ToastType type) {
  ToastNotificationManager* manager = ToastService::manager(ui);
  if (!manager) {
    diag(QStringLiteral(
        "Toast service is not initialized. Please ensure ToastServiceWrapper is added to the application root"));
    return;
  }
  // Tested after the cleaning: an error text of just "Exception: " arrives here empty and is shown
  // with the substitute text.
  if (text.isEmpty()) {
    diag(QStringLiteral("Warning: Attempting to display a Toast with empty message"));
    manager->showToast(QStringLiteral("Key is Empty"), type);
    return;
  }
  manager->showToast(text, type);
}
