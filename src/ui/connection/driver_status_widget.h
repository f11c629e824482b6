#pragma once
#include <QFrame>
#include <functional>

#include "core/connection/driver_service.h"

class AppRoot;
class CommonButton;

// The wired setup view's driver card: checking, not installed (with the install button), installed, or a driver
// error. It only shows what it is given; the setup view rebuilds it on every change of the tab's state.
class DriverStatusWidget : public QFrame {
  Q_OBJECT
 public:
  // root: the language of the texts.
  DriverStatusWidget(AppRoot* root, DriverStatus status, bool isInstalling, std::function<void()> onInstall,
                     QWidget* parent = nullptr);

  DriverStatus status() const { return m_status; }
  bool isInstalling() const { return m_isInstalling; }
  // Replaces the whole content.
  void setState(DriverStatus status, bool isInstalling);

 private:
  void rebuild();

  AppRoot* m_root;
  DriverStatus m_status;
  bool m_isInstalling;
  std::function<void()> m_onInstall;
  QWidget* m_content = nullptr;
};
