#include "ui/connection/connection_dialogs.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "ui/images/cached_image_view.h"
#include "ui/kit/common_button.h"
#include "ui/kit/dialog_box.h"
#include "ui/kit/dialog_wait.h"
#include "ui/kit/error_badge.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/text_style.h"

namespace {
constexpr int kWidth = 450;

class Box : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override { dialog_box::paint(this); }
};

// A clear layer over the whole window with the box in its middle.
class FailureDialog : public QDialog {
 public:
  FailureDialog(QWidget* context, bool closesOnPressBeside)
      : QDialog(context ? context->window() : nullptr, Qt::Dialog | Qt::FramelessWindowHint),
        m_closesOnPressBeside(closesOnPressBeside) {
    // A layer inside the window rather than a window of its own: it needs no compositor to stay clear, and it
    // takes every press beside the box, so the page below stays untouched.
    if (parentWidget()) {
      setWindowFlags(Qt::Widget);
      setGeometry(parentWidget()->rect());
      parentWidget()->installEventFilter(this);
    }
    setModal(true);
    auto* layer = new QVBoxLayout(this);
    layer->setContentsMargins(0, 0, 0, 0);
    m_box = new Box(this);
    m_box->setObjectName(QStringLiteral("connectionDialogBox"));
    m_box->setFixedWidth(kWidth);
    layer->addWidget(m_box, 0, Qt::AlignCenter);
    auto* column = new QVBoxLayout(m_box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_content = new QVBoxLayout;
    m_content->setContentsMargins(24, 24, 24, 16);
    m_content->setSpacing(10);
    column->addLayout(m_content);
    m_footer = dialog_box::footer(m_box);
    column->addWidget(m_footer);
  }

  QVBoxLayout* content() const { return m_content; }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QDialog::eventFilter(watched, event);
  }
  void setButton(const QString& label) {
    auto* row = new QHBoxLayout(m_footer);
    row->setContentsMargins(24, 16, 24, 16);
    CommonButton::Options options = CommonButton::neutral(label);
    options.fontSize = 14;
    options.onPressed = [this] { accept(); };
    auto* button = new CommonButton(options, m_footer);
    button->setObjectName(QStringLiteral("connectionDialogButton"));
    button->setMinimumHeight(36);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->addWidget(button);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (m_closesOnPressBeside && !m_box->geometry().contains(event->position().toPoint())) reject();
    event->accept();
  }
  // Escape closes only what a press beside would close.
  void reject() override {
    if (m_closesOnPressBeside) QDialog::reject();
  }

 private:
  bool m_closesOnPressBeside;
  QWidget* m_box;
  QVBoxLayout* m_content;
  QWidget* m_footer;
};

QCoro::Task<void> openAndWait(FailureDialog* created) {
  QPointer<FailureDialog> dialog(created);
  dialog->raise();
  co_await dialog_wait::openAndWait(dialog);
  if (dialog) dialog->deleteLater();
}

QWidget* tipRow(const QString& translated) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 12);
  line->setSpacing(8);
  line->addWidget(new CachedImageView(QStringLiteral("assets/icon_info_24@2x.png"), 16, 16), 0, Qt::AlignTop);
  line->addWidget(TextStyle::body(kit_palette::secondaryText).label(translated, nullptr, kLeftLines), 1);
  return row;
}
}  // namespace

QCoro::Task<void> ConnectionDialogs::showConnectionFailedDialog(QWidget* context, int errorCode) {
  auto* dialog = new FailureDialog(context, false);
  dialog->setObjectName(QStringLiteral("serialConnectionFailedDialog"));
  dialog->content()->addWidget(
      TextStyle::dialogTitle().label(dialog_box::text(QStringLiteral("gui_connectionFailed")), nullptr, kLeftLines));
  const QString message = errorCode == 170 ? QStringLiteral("gui_serialPortInUseByOtherApp")
                                           : QStringLiteral("gui_pleaseCheckDeviceConnectionSettings");
  QLabel* label = TextStyle::body().label(dialog_box::text(message), nullptr, kLeftLines);
  label->setObjectName(QStringLiteral("connectionDialogMessage"));
  dialog->content()->addWidget(label);
  dialog->setButton(dialog_box::text(QStringLiteral("gui_driverOkButton")));
  co_await openAndWait(dialog);
}

QCoro::Task<void> ConnectionDialogs::showBluetoothConnectionFailedDialog(QWidget* context) {
  auto* dialog = new FailureDialog(context, true);
  dialog->setObjectName(QStringLiteral("bluetoothConnectionFailedDialog"));
  QVBoxLayout* content = dialog->content();
  content->addWidget(new ErrorBadge(kit_palette::failure, nullptr), 0, Qt::AlignHCenter);
  content->addWidget(TextStyle::dialogTitle().label(dialog_box::text(QStringLiteral("gui_bluetoothConnectionFailed")),
                                                    nullptr, kCentredLines));
  content->addWidget(
      TextStyle::body(kit_palette::icon)
          .label(dialog_box::text(QStringLiteral("gui_blueToothErrorDescription")), nullptr, kCentredLines));
  content->addWidget(dialog_box::divider());
  content->addWidget(
      TextStyle::body().label(dialog_box::text(QStringLiteral("gui_blueToothPrompts")), nullptr, kLeftLines));
  for (int i = 1; i <= 5; ++i)
    content->addWidget(tipRow(dialog_box::text(QStringLiteral("gui_bluetoothIssue%1").arg(i))));
  dialog->setButton(dialog_box::text(QStringLiteral("gui_confirm")));
  co_await openAndWait(dialog);
}
