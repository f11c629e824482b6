#pragma once
// A login-sized window whose navigator holds a plain bottom page, for the pages pushed over another one.
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/shell/navigator.h"

class NavigatorWindow : public QWidget {
 public:
  NavigatorWindow() {
    resize(440, 546);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new Navigator([](const QString&) { return new QWidget; });
    layout->addWidget(m_navigator);
    m_navigator->pushNamed(QStringLiteral("/"));
    show();
    if (!QTest::qWaitForWindowExposed(this)) qWarning("the navigator's window did not show");
  }

  Navigator* navigator() const { return m_navigator; }

 private:
  Navigator* m_navigator;
};
