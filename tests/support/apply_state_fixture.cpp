/*
 * Puts the process-wide pieces that a test case touches into a known state and takes them back
 * afterwards. beginCase lends CoreUi and the diagnostic sink the fixture's own members, and
 * endCase withdraws them, so the two must run in pairs, after startFixture has found the server
 * running and loaded the texts.
 */
#include "support/apply_state_fixture.h"

#include <QTest>

#include "core/api/api_client.h"
#include "core/link/communication_manager.h"
#include "core/util/clock.h"
#include "support/await_task.h"
#include "support/recording_core_ui.h"
#include "support/service_set.h"

namespace testsupport::apply_series {

bool ApplyStateFixture::startFixture(const QStringList& languages) {
  if (!m_server.isRunning()) {
    qWarning("the fake server did not start");
    return false;
  }
  for (const QString& code : languages) await(m_language.loadLanguageConfigFromFile(code));
  m_language.setCurrentLanguageCode(QStringLiteral("en"));
  return true;
}

void ApplyStateFixture::beginCase() {
  renewServices();
  ApiClient::instance().updateBaseUrl(m_server.baseUrl());
  coreUi().presenter = &m_presenter;
  coreUi().connection = &m_screen;
  coreUi().toastStack = &m_toastStack;
  m_screen.calls.clear();
  m_screen.reconfigureAnswer.reset();
  m_screen.whileAsked = nullptr;
  m_presenter.dialogs.clear();
  m_presenter.settings.clear();
  m_toasts.clear();
  m_lines.clear();
  // The sink captures this and replaces the previous one, which endCase puts back before the
  // fixture can go.
  m_previousSink = setDiagnosticSink([this](const QString& line) { m_lines << line; });
}

void ApplyStateFixture::endCase() {
  setDiagnosticSink(m_previousSink);
  // What the page said, for the failure's story.
  if (QTest::currentTestFailed()) {
    for (const QString& line : std::as_const(m_lines)) qInfo().noquote() << line;
  }
  clock_source::setTimeScale(1.0);
  m_presenter.closeAll();
  await(CommunicationManager::instance().disconnect());
  // The disconnect above runs an event loop, so the doubles stay registered until it has ended.
  coreUi().presenter = nullptr;
  coreUi().connection = nullptr;
  coreUi().toastStack = nullptr;
  m_language.setCurrentLanguageCode(QStringLiteral("en"));
}

}  // namespace testsupport::apply_series
