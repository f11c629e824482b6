/*
 * Shows the page class and the route name as one centred label in 20-pixel type, and stores the
 * route's arguments without calling or otherwise using them.
 */
#include "ui/shell/placeholder_page.h"

#include <QLabel>
#include <QVBoxLayout>

PlaceholderPage::PlaceholderPage(const QString& pageClass, const QString& routeName, PageArguments arguments,
                                 QWidget* parent)
    : QWidget(parent), m_pageClass(pageClass), m_routeName(routeName), m_arguments(std::move(arguments)) {
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(pageClass + QStringLiteral("  ") + routeName, this);
  label->setAlignment(Qt::AlignCenter);
  QFont f = label->font();
  f.setPixelSize(20);
  label->setFont(f);
  layout->addWidget(label);
}
