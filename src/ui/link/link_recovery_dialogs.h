#pragma once
#include <QPointer>
#include <QWidget>

#include "core/link/link_recovery.h"

class AppRoot;
class CommunicationManager;
class LanguageProvider;
class Navigator;

// The main window's side of a lost link: the reconnect, connection-failed and restart dialogs over the
// application navigator, and the navigation out of the device panel.
class LinkRecoveryDialogs : public LinkRecovery {
 public:
  // link: whose kind and changes the restart countdown follows; root: the window's (its language), may be null.
  LinkRecoveryDialogs(CommunicationManager& link, AppRoot* root) : m_link(link), m_root(root) {}

  bool isMounted(QObject* context) const override;
  void showReconnectDialog(QObject* context) override;
  void hideReconnectDialog() override;
  void showConnectionFailedDialog(QObject* context, bool hideRetry, std::function<void()> onRetry,
                                  std::function<void()> onReturn) override;
  void hideConnectionFailedDialog() override;
  void returnToConnectionPage(QObject* context) override;
  bool canGoBack() override;
  void goBack() override;
  void openAlone(const QString& route) override;
  void openAloneOn(QObject* context, const QString& route) override;
  QCoro::Task<void> showRestartDialog(QObject* context, std::function<QCoro::Task<bool>()> onComplete) override;

 private:
  LanguageProvider* language() const;
  Navigator* screenNavigator() const;

  CommunicationManager& m_link;
  AppRoot* m_root;
  // The windows the dialogs were last opened over, where hiding looks for them.
  QPointer<QWidget> m_reconnectWindow;
  QPointer<QWidget> m_failedWindow;
};
