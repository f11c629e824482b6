/*
 * Builds three modal-style message dialogs out of the shared kit widgets and lets the caller await
 * their closing. Each coroutine follows the same path: failureDialog creates the layer and names
 * it, the texts go into its content layout from top to bottom, setButton adds the closing button,
 * and openAndWait suspends until the dialog is done. The whole box is filled before that single
 * suspension, so neither the context nor the root is used after it.
 */
#include "ui/connection/connection_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/api/root_text.h"
#include "ui/images/cached_image_view.h"
#include "ui/kit/common_button.h"
#include "ui/kit/dialog_box.h"
#include "ui/kit/error_badge.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/layer_dialog.h"
#include "ui/kit/text_style.h"

namespace {
// A dialog of this page: the box and its button named as the page's.
LayerDialog* failureDialog(QWidget* context, bool closesOnPressBeside, const QString& name) {
  auto* dialog = new LayerDialog(context, closesOnPressBeside);
  dialog->setObjectName(name);
  dialog->box()->setObjectName(QStringLiteral("connectionDialogBox"));
  return dialog;
}

// Expects a label that is already translated; the button gets the same object name in every
// dialog, so a lookup by name has to start from the dialog.
void setButton(LayerDialog* dialog, const QString& label) {
  dialog->setButton(label)->setObjectName(QStringLiteral("connectionDialogButton"));
}

// The row and its children start without a parent; the layouts they are added to take them over,
// so a row that is never added would leak.
QWidget* tipRow(const QString& translated) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 12);
  line->setSpacing(8);
  // Top alignment keeps the icon beside the first line when the tip wraps, while the label's
  // stretch of 1 gives it the remaining width.
  line->addWidget(new CachedImageView(nullptr, QStringLiteral("assets/icon_info_24@2x.png"), 16, 16), 0, Qt::AlignTop);
  line->addWidget(TextStyle::body(kit_palette::secondaryText).label(translated, nullptr, kLeftLines), 1);
  return row;
}
}  // namespace

QCoro::Task<void> ConnectionDialogs::showConnectionFailedDialog(QWidget* context, AppRoot* root, int errorCode) {
  LayerDialog* dialog = failureDialog(context, false, QStringLiteral("serialConnectionFailedDialog"));
  dialog->content()->addWidget(
      TextStyle::dialogTitle().label(rootText(root, QStringLiteral("gui_connectionFailed")), nullptr, kLeftLines));
  const QString message = errorCode == 170 ? QStringLiteral("gui_serialPortInUseByOtherApp")
                                           : QStringLiteral("gui_pleaseCheckDeviceConnectionSettings");
  QLabel* label = TextStyle::body().label(rootText(root, message), nullptr, kLeftLines);
  label->setObjectName(QStringLiteral("connectionDialogMessage"));
  dialog->content()->addWidget(label);
  setButton(dialog, rootText(root, QStringLiteral("gui_driverOkButton")));
  co_await LayerDialog::openAndWait(dialog);
}

QCoro::Task<void> ConnectionDialogs::showBluetoothConnectionFailedDialog(QWidget* context, AppRoot* root) {
  LayerDialog* dialog = failureDialog(context, true, QStringLiteral("bluetoothConnectionFailedDialog"));
  QVBoxLayout* content = dialog->content();
  content->addWidget(new ErrorBadge(kit_palette::failure, nullptr), 0, Qt::AlignHCenter);
  content->addWidget(TextStyle::dialogTitle().label(rootText(root, QStringLiteral("gui_bluetoothConnectionFailed")),
                                                    nullptr, kCentredLines));
  content->addWidget(
      TextStyle::body(kit_palette::icon)
          .label(rootText(root, QStringLiteral("gui_blueToothErrorDescription")), nullptr, kCentredLines));
  content->addWidget(dialog_box::divider());
  content->addWidget(
      TextStyle::body().label(rootText(root, QStringLiteral("gui_blueToothPrompts")), nullptr, kLeftLines));
  // The keys are numbered from 1: i = 1 gives "gui_bluetoothIssue1" and i = 5 the last, so a
  // further tip needs both its text and a higher bound.
  for (int i = 1; i <= 5; ++i)
    content->addWidget(tipRow(rootText(root, QStringLiteral("gui_bluetoothIssue%1").arg(i))));
  setButton(dialog, rootText(root, QStringLiteral("gui_confirm")));
  co_await LayerDialog::openAndWait(dialog);
}

// The strings are taken by value so that the coroutine's frame holds its own copies, whatever
// happens to the caller's while the dialog is open.
QCoro::Task<void> ConnectionDialogs::showAlert(QWidget* context, QString title, QString text, QString button) {
  LayerDialog* dialog = failureDialog(context, true, QStringLiteral("alertDialog"));
  dialog->content()->addWidget(TextStyle::dialogTitle().label(title, nullptr, kLeftLines));
  QLabel* label = TextStyle::body().label(text, nullptr, kLeftLines);
  label->setObjectName(QStringLiteral("connectionDialogMessage"));
  dialog->content()->addWidget(label);
  setButton(dialog, button);
  co_await LayerDialog::openAndWait(dialog);
}
