/*
 * Draws the driver card as replaceable content inside a lasting frame. The constructor styles the
 * frame and gives it a layout once; rebuild() then fills it from the stored status and installing
 * flag. setState() stores new values and calls rebuild() only when one of them differs. The
 * install button reads the flag and the callback from the widget at the moment it is pressed.
 */
#include "ui/connection/driver_status_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/api/root_text.h"
#include "ui/connection/icon_label.h"
#include "ui/kit/driver_install_row.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/loading_spinner.h"
#include "ui/kit/text_style.h"

DriverStatusWidget::DriverStatusWidget(AppRoot* root, DriverStatus status, bool isInstalling,
                                       std::function<void()> onInstall, QWidget* parent)
    : QFrame(parent), m_root(root), m_status(status), m_isInstalling(isInstalling), m_onInstall(std::move(onInstall)) {
  // The style sheet below selects by this name, so the border stays on the frame and does not
  // spread to the widgets inside it.
  setObjectName(QStringLiteral("driverStatusWidget"));
  // White, grey border on top, left and right; the serial section below closes the box.
  setStyleSheet(QStringLiteral("#driverStatusWidget { background: white; border: 1px solid %1;"
                               " border-bottom: none; border-top-left-radius: 8px; border-top-right-radius: 8px; }")
                    .arg(kit_palette::css(kit_palette::neutralLine)));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 14, 16, 14);
  // Needs the layout created above, because rebuild() adds the content through layout().
  rebuild();
}

void DriverStatusWidget::setState(DriverStatus status, bool isInstalling) {
  // An unchanged state returns early; a rebuild would restart the running ring for nothing.
  if (status == m_status && isInstalling == m_isInstalling) return;
  m_status = status;
  m_isInstalling = isInstalling;
  rebuild();
}

void DriverStatusWidget::rebuild() {
  // Deleting the old content also deletes its children and takes it out of the layout. On the
  // first call the pointer is null and the delete does nothing.
  delete m_content;
  m_content = new QWidget(this);
  layout()->addWidget(m_content);
  auto* column = new QVBoxLayout(m_content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  column->addLayout(row);

  QString key;
  TextStyle style = TextStyle::of(14, QFont::Medium, kit_palette::neutralText);
  // Each case adds its ring or icon to the row before the label is added after the switch, which
  // puts the picture left of the text.
  switch (m_status) {
    case DriverStatus::checking: {
      auto* ring = new LoadingSpinner(16, kit_palette::neutralHint, m_content);
      ring->setObjectName(QStringLiteral("driverCheckingRing"));
      ring->setFixedSize(16, 16);
      row->addWidget(ring);
      key = QStringLiteral("gui_driverDetection");
      style = TextStyle::body(kit_palette::neutralHint);
      break;
    }
    case DriverStatus::notInstalled:
      row->addWidget(iconLabel(QStringLiteral(":/assets/icon_warning_20@2x.png"), 20, m_content));
      key = QStringLiteral("gui_driverNotInstalled");
      break;
    case DriverStatus::installed:
      row->addWidget(iconLabel(QStringLiteral(":/assets/icon_check_20@2x.png"), 20, m_content));
      key = QStringLiteral("gui_driverInstalled");
      break;
    case DriverStatus::notExist:
      row->addWidget(iconLabel(QStringLiteral(":/assets/icon_warning_20@2x.png"), 20, m_content));
      key = QStringLiteral("gui_driverErrorTitle");
      style = style.withColor(kit_palette::errorDark);
      break;
  }
  QLabel* text = style.label(rootText(m_root, key), m_content);
  text->setObjectName(QStringLiteral("driverStatusText"));
  row->addWidget(text, 1);

  if (m_status == DriverStatus::notInstalled) {
    // While a check or an install runs the button keeps its look but does nothing.
    const auto install = [this] {
      if (!m_isInstalling && m_onInstall) m_onInstall();
    };
    column->addWidget(new DriverInstallRow({.text = rootText(m_root, QStringLiteral("gui_install")),
                                            .onPressed = install,
                                            .textColor = kit_palette::neutralText},
                                           m_content));
  }
  // Content added to a card that is already on screen does not appear at once by itself. During
  // construction the card is still hidden, and the content shows together with it.
  if (isVisible()) m_content->show();
}
