#pragma once
#include <QPointer>
#include <QWidget>
#include <optional>

struct AppServices;
class BaseConfigPageState;
class LanguageProvider;
class QLabel;
class QStackedLayout;

namespace config {
class ConfigurationPage;
}

// The configuration page of one instruction type, as the device panel and the file editor show it: the
// loading ring while its state loads or queries, the form when there are sections, else "gui_noConfigFound".
// The logic is BaseConfigPageState's; this only draws it and forwards the form's calls.
class BaseConfigPage : public QWidget {
  Q_OBJECT
 public:
  // Builds the page's own state from the window's services (with its root).
  BaseConfigPage(const AppServices& services, const QString& title, std::optional<qint64> id,
                 QWidget* parent = nullptr);
  // Shows a given state (the page takes it over).
  BaseConfigPage(BaseConfigPageState* state, LanguageProvider* language, QWidget* parent = nullptr);

  BaseConfigPageState* state() const { return m_state; }
  // The host shows the page for another menu row; reselected: for its own row selected again (read anew).
  void setPage(const QString& title, std::optional<qint64> id, bool reselected = false);

  // What is on screen (tests).
  bool isShowingLoading() const;
  bool isShowingNoConfig() const;
  config::ConfigurationPage* form() const { return m_form; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();

  BaseConfigPageState* m_state;
  LanguageProvider* m_language;
  QStackedLayout* m_stack;
  QWidget* m_loading;
  QLabel* m_noConfig;
  QPointer<config::ConfigurationPage> m_form;
  bool m_started = false;
};
