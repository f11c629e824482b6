#pragma once
#include <QObject>
#include <QPointer>
#include <functional>

#include "core/app/app_services.h"
#include "core/app/core_ui.h"
#include "core/app/toast_notification_manager.h"
#include "support/service_set.h"

class LinkRecovery;

namespace testsupport {

// A test's own screen: each part a test gives is the one the core sees; a part left empty is the one of the
// screen it stands over (the window's, whose link dialogs, progress dialog and network-error dialog stay absent
// in tests). The screen of its bundle while it lives.
class RecordingCoreUi : public CoreUi {
 public:
  // bundle: the services' bundle whose screen this is while it lives, over the one it had (none: a screen of its
  // own, handed to what a test makes).
  explicit RecordingCoreUi(AppServices* bundle = nullptr)
      : m_previous(bundle ? bundle->ui : nullptr), m_bundle(bundle) {
    if (m_bundle) m_bundle->ui = this;
  }
  ~RecordingCoreUi() override {
    if (m_bundle && m_bundle->ui == this) m_bundle->ui = m_previous;
  }
  RecordingCoreUi(const RecordingCoreUi&) = delete;
  RecordingCoreUi& operator=(const RecordingCoreUi&) = delete;

  // Over previous again, as bundle's screen (the services were made afresh: the window's screen and the bundle
  // are other ones).
  void installOver(CoreUi* previous, AppServices* bundle) {
    m_previous = previous;
    m_bundle = bundle;
    if (m_bundle) m_bundle->ui = this;
  }

  QPointer<ToastNotificationManager> toastStack;
  LinkRecovery* recovery = nullptr;
  CommandProgressPresenter* presenter = nullptr;
  NetworkErrorHook* networkHook = nullptr;
  std::function<QObject*()> navigatorSource;
  WindowManager* window = nullptr;
  ConnectionUi* connection = nullptr;
  FilePickers* pickers = nullptr;
  ImageCheck* imageChecker = nullptr;

  ToastNotificationManager* toasts() override {
    return toastStack ? toastStack.data() : (m_previous ? m_previous->toasts() : nullptr);
  }
  LinkRecovery* linkRecovery() override {
    return recovery ? recovery : (m_previous ? m_previous->linkRecovery() : nullptr);
  }
  CommandProgressPresenter* progressPresenter() override {
    return presenter ? presenter : (m_previous ? m_previous->progressPresenter() : nullptr);
  }
  NetworkErrorHook* networkErrorHook() override {
    return networkHook ? networkHook : (m_previous ? m_previous->networkErrorHook() : nullptr);
  }
  QObject* navigator() override {
    if (navigatorSource) return navigatorSource();
    return m_previous ? m_previous->navigator() : nullptr;
  }
  WindowManager* windowManager() override {
    return window ? window : (m_previous ? m_previous->windowManager() : nullptr);
  }
  ConnectionUi* connectionUi() override {
    return connection ? connection : (m_previous ? m_previous->connectionUi() : nullptr);
  }
  FilePickers* filePickers() override { return pickers ? pickers : (m_previous ? m_previous->filePickers() : nullptr); }
  ImageCheck* imageCheck() override {
    return imageChecker ? imageChecker : (m_previous ? m_previous->imageCheck() : nullptr);
  }

 private:
  CoreUi* m_previous;
  AppServices* m_bundle;
};

// The process's recording screen once coreUi() has made it, else nullptr.
inline RecordingCoreUi*& processCoreUi() {
  static RecordingCoreUi* ui = nullptr;
  return ui;
}

// The process's recording screen, installed over the window's on first use and kept to the end (a renewed
// service set puts it back over the new window's screen); tests set and clear its parts in their set-up and
// clean-up.
inline RecordingCoreUi& coreUi() {
  if (!processCoreUi()) processCoreUi() = new RecordingCoreUi(&services());
  return *processCoreUi();
}

}  // namespace testsupport
