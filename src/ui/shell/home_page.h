#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>

#include "core/app/app_services.h"
#include "ui/kit/window_move_drag.h"

class AppTitleBar;
class CommonFlagProvider;
class LanguageProvider;
class Navigator;

// The first page after login: turns the login-sized main window into the work window and offers the two ways
// into the work (connect a device, manage configuration files) as large cards. The configuration record is
// shown but not available yet.
class HomePage : public QWidget {
  Q_OBJECT
 public:
  using LanguageSwitch = std::function<void(const QString& code)>;

  static constexpr int kMinContentHeight = 700;
  static constexpr double kCardWidth = 484;
  static constexpr double kCardHeight = 600;
  static constexpr double kCardGap = 48.4;

  // services: the window's (its root's texts and flags, its screen's window, the title bar's).
  HomePage(const AppServices& services, const QString& language, LanguageSwitch onLanguageChange,
           QWidget* parent = nullptr);

  // 1 above 800, otherwise the height (at least 700) over 900.
  static double layoutScale(double availableHeight);
  double scale() const { return layoutScale(height()); }
  // The smallest window the work size allows: at most 600 × 400.
  static QSize minimumWindowSize(QSizeF workSize);

  QString language() const { return m_language; }
  AppTitleBar* titleBar() const { return m_titleBar; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void _initializeWindow();
  void _backToLogin();
  void openRoute(const QString& name);
  void retranslate();
  void layoutCards();
  Navigator* navigator() const;
  QString translate(const QString& key) const;
  CommonFlagProvider* flags() const;

  AppServices m_services;
  QString m_language;
  LanguageSwitch m_onLanguageChange;
  QString _windowTitle = QStringLiteral("Korvane");
  QPointer<LanguageProvider> m_languageProvider;
  AppTitleBar* m_titleBar;
  QWidget* m_recordButton;
  QWidget* m_cardsArea;
  QWidget* m_connectCard;
  QWidget* m_fileCard;
  WindowMoveDrag m_windowDrag;
};
