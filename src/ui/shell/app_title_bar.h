#pragma once
#include <QColor>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "core/api/language_support_item.h"
#include "core/app/app_services.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/window_move_drag.h"

class CommonFlagProvider;
class LanguageProvider;
class TitleBarButton;
class TitleBarMenu;
class TitleBarOverlay;

// The title bar every full page draws at its top (the windows are frameless): logo or back arrow with the page
// title, the account circle with the logout menu, the menu with the language switcher and the calculator entry,
// and the window buttons. A press and drag on the bar moves the window; a double click maximises or restores it.
// Language and login go through the services and the page's callbacks; the bar keeps only its menus and its
// language list.
class AppTitleBar : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    QString title;
    QString language;
    std::function<void(const QString& code)> onLanguageChanged;
    std::function<void()> onLogout;
    // Empty: the default, which only writes "Default callback function".
    std::function<void()> onReturn;
    QColor backgroundColor = kit_palette::surface;
    bool showBackButton = false;
    bool isCalculatorWindow = false;
    bool isRecordWindow = false;
    std::function<void()> onHistory;
    QString historyText;
  };

  // services: the window's (its root's flags and language, the stored language, the server mode and the token).
  AppTitleBar(const AppServices& services, Options options, QWidget* parent = nullptr);
  ~AppTitleBar() override;

  const Options& options() const { return m_options; }
  // A new language option (compared by value) rebuilds the language list.
  void setLanguage(const QString& code);

  bool isNormalMode() const { return !m_options.isCalculatorWindow && !m_options.isRecordWindow; }
  bool isUserMenuOpen() const { return m_isUserMenuOpen; }
  bool isLanguageMenuOpen() const { return m_isLanguageMenuOpen; }
  // The language entries, the selected one first.
  const QList<api::LanguageMenuEntry>& languages() const { return m_languages; }
  // The open menu layer (language or account menu); nullptr when none is open.
  TitleBarOverlay* overlay() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void buildLayout();
  QString translate(const QString& key) const;
  LanguageProvider* languageProvider() const;

  void _initLanguages();
  void _sortLanguages();
  api::LanguageMenuEntry _currentLanguage() const;
  void _showLanguageMenu();
  void toggleLanguageSubmenu();
  void closeOverlay();
  QCoro::Task<void> _selectLanguage(QString code);
  void _saveLocalePreference(const QString& code);
  QCoro::Task<void> openCalculator();
  void _showUserMenu();
  void _logout();
  void toggleMaximised();
  void updateMaximiseIcon();

  AppServices m_services;
  Options m_options;
  QPointer<CommonFlagProvider> m_flags;
  bool m_isUserMenuOpen = false;
  bool m_isLanguageMenuOpen = false;
  QList<api::LanguageMenuEntry> m_languages;
  QPointer<TitleBarOverlay> m_overlay;
  TitleBarMenu* m_languageSubmenu = nullptr;
  QPoint m_submenuTopLeft;

  TitleBarButton* m_account = nullptr;
  TitleBarButton* m_menuIcon = nullptr;
  TitleBarButton* m_maximise = nullptr;
  QPointer<QWidget> m_watchedWindow;
  WindowMoveDrag m_windowDrag;
};
