/*
 * Puts one neutral button at the left of a row, indented by kTextIndent, and passes the caller's
 * text, colour and callback on to it.
 */
#include "ui/kit/driver_install_row.h"

#include <QHBoxLayout>

#include "ui/kit/common_button.h"

DriverInstallRow::DriverInstallRow(Options options, QWidget* parent) : QWidget(parent) {
  CommonButton::Options button = CommonButton::neutral(options.text);
  if (options.textColor.isValid()) {
    button.textColor = button.hoverTextColor = button.pressedTextColor = options.textColor;
  }
  button.fontSize = 14;
  button.noShadow = true;
  button.onPressed = std::move(options.onPressed);
  m_button = new CommonButton(button, this);
  m_button->setObjectName(QStringLiteral("installDriverButton"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(kTextIndent, 0, 0, 0);
  row->addWidget(m_button);
  // The stretch takes the spare width, so the button stays at the left.
  row->addStretch(1);
}
