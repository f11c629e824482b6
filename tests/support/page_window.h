#pragma once
#include <QApplication>
#include <QSize>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

namespace testsupport {

// Puts page into window, filling it at that size, shows the window and waits until it is on screen.
template <typename Page>
Page* showFilling(QWidget& window, QSize size, Page* page) {
  window.resize(size);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(page);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) qWarning("the page's window did not show");
  return page;
}

// The first visible widget of type W among all the application's widgets (a dialog over a window, say).
template <typename W>
W* shownWidget() {
  for (QWidget* widget : QApplication::allWidgets()) {
    auto* found = qobject_cast<W*>(widget);
    if (found && found->isVisible()) return found;
  }
  return nullptr;
}

}  // namespace testsupport
