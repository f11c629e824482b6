#pragma once
#include <qcoro/qcorotask.h>
#include <QDialog>
#include <QPointer>

#include "core/api/network_error_hook.h"

class ApiConfig;
class AppRoot;
class CommonButton;
class QLabel;
class QPushButton;

// The modal question after a network failure: go offline for this run, or check that the server can be reached
// again. It never repeats the failed call. Escape and clicks outside do nothing; only its two buttons close it.
class NetworkErrorDialog : public QDialog {
  Q_OBJECT
 public:
  enum class Outcome { none, offline, retry };
  static constexpr int kWidth = 450;
  // The room kept on either side when the parent window is narrower than kWidth (the 440 px login window).
  static constexpr int kWindowMargin = 16;
  // The pause after a failed check before the buttons work again.
  static constexpr int kRetryPauseMs = 1000;

  // config: the server settings "offline" switches for this run; root: the window's, whose language the texts are
  // in (keys without one).
  NetworkErrorDialog(ApiConfig& config, AppRoot* root, NetworkErrorHook::Checker checker, QWidget* parent = nullptr);

  // none until one of the buttons has closed it.
  Outcome outcome() const { return m_outcome; }
  bool isTrying() const { return m_isTrying; }
  CommonButton* offlineButton() const { return m_offlineButton; }
  QPushButton* tryButton() const { return m_tryButton; }

  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void goOffline();
  void tryConnect();
  void setTrying(bool trying);
  void finish(Outcome outcome);
  // Runs one check; the dialog may be gone by the time it answers.
  static QCoro::Task<void> runCheck(QPointer<NetworkErrorDialog> dialog, NetworkErrorHook::Checker checker);
  // The end of one check: closes with "retry" when the server answered, else waits and lets the user go on.
  void checkDone(bool reachable);

  ApiConfig& m_config;
  QPointer<AppRoot> m_root;
  NetworkErrorHook::Checker m_checker;
  Outcome m_outcome = Outcome::none;
  bool m_isTrying = false;
  CommonButton* m_offlineButton;
  QPushButton* m_tryButton;
};
