#pragma once
#include <QCoro/QCoroTask>
#include <QFont>
#include <QPalette>
#include <QWidget>

#include "core/app/app_services.h"

class Navigator;
class ToastServiceWrapper;

// The root of the main window's page tree: the application theme, the navigator with the named routes,
// and around every page the toast stack and a file drop target. It keeps the language code handed to
// every page it opens and passes a switch on to an open calculator window.
class MyApp : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kTitle = "Korvane";

  // services: the window's, handed on to the pages it opens (a window without a root opens no device panel).
  explicit MyApp(const AppServices& services, QWidget* parent = nullptr);

  // The kit's families: "Microsoft YaHei UI" first, a Latin face, then "Noto Sans CJK SC" (Chinese glyph shapes).
  static QFont themeFont();
  static QPalette themePalette();

  Navigator* navigator() const { return m_navigator; }
  ToastServiceWrapper* toastWrapper() const { return m_toastWrapper; }
  QString languageCode() const { return m_languageCode; }

  // The language-change callback of most routes: a new code rebuilds the root, is logged, and reaches an
  // open calculator window.
  QCoro::Task<void> _handleLanguageChange(QString code);
  // The callback of "/device": the open device panel keeps its state and relabels what it shows; its
  // configuration page reloads in the new language at its next rebuild. Then as _handleLanguageChange.
  void NoSetStatehandleLanguageChange(const QString& code);
  void _saveLanguagePreference(const QString& code);

 signals:
  // The root was rebuilt (a language switch or new translations).
  void rebuilt();

 private:
  QWidget* buildRoute(const QString& name);
  void rebuild();

  const AppServices m_services;
  AppRoot* const m_root;
  // Starts as the language the user last chose ("common_language"), so every page and window opened before any
  // switch gets it.
  QString m_languageCode;
  Navigator* m_navigator;
  ToastServiceWrapper* m_toastWrapper;
};
