#pragma once
#include <QStringList>

#include "core/api/fake_server_process.h"
#include "core/api/language_provider.h"
#include "core/app/diagnostics.h"
#include "core/app/toast_notification_manager.h"
#include "support/apply_series.h"
#include "support/recording_connection_ui.h"
#include "support/toast_log.h"

namespace testsupport::apply_series {

// A test class of the apply page's state derives from this (after QObject): the fake server, the texts, and the
// screen as the page's state meets it (its runs' progress dialogs held, the connection's questions recorded, the
// toasts logged), with what the page says kept for a failure's story.
class ApplyStateFixture {
 protected:
  ApplyStateFixture() = default;
  ~ApplyStateFixture() = default;

  // The texts of these languages loaded, English current. False, with a warning, when the fake server did not start.
  bool startFixture(const QStringList& languages);
  // Before each case: fresh services against the fake server, the screen's doubles in the tests' CoreUi and emptied,
  // and the page's diagnostic lines caught.
  void beginCase();
  // After each case: the lines shown when the case failed, the clock at real time, the runs' dialogs closed, the link
  // disconnected, the screen's doubles out of CoreUi and the texts in English again.
  void endCase();

  QString text(const char* key) { return m_language.translate(QString::fromLatin1(key)); }

  FakeServerProcess m_server;
  LanguageProvider m_language{testsupport::services()};
  HoldingPresenter m_presenter;
  RecordingConnectionUi m_screen;
  ToastNotificationManager m_toastStack;
  ToastLog m_toasts{m_toastStack};
  // The page's diagnostic lines of this case.
  QStringList m_lines;

 private:
  DiagnosticSink m_previousSink;
};

}  // namespace testsupport::apply_series
