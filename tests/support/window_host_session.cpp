#include "support/window_host_session.h"

#include <QCoro/QCoroTask>
#include <QTest>

#include "core/app/window_channel.h"
#include "core/app/window_host_client.h"
#include "support/await_task.h"
#include "support/harness.h"

namespace testsupport {

WindowHostSession::WindowHostSession() {
  m_host->setProgram(binary(QStringLiteral("korvane")));
  if (!m_host->listen(&m_error)) return;
  if (!testsupport::await(WindowHostClient::instance().connectToHost(m_host->serverName(), 0))) {
    m_error = QStringLiteral("cannot connect to the window host");
    return;
  }
  WindowHostClient::instance().notifyReady();
  WindowChannel(WindowHostClient::instance(), QStringLiteral("my_channel_record"))
      .setMethodCallHandler([this](const QString& method, const Json& arguments) {
        m_relayed << method + QLatin1Char('=') +
                         QString::fromStdString(arguments.is_string() ? arguments.get<std::string>() : "");
        return ChannelReply::success("success");
      });
}

WindowHostSession::~WindowHostSession() {
  WindowChannel(WindowHostClient::instance(), QStringLiteral("my_channel_record")).setMethodCallHandler({});
  // The host ends first and this process sees it go while its services live: a request still waiting on a child
  // window (one not ready yet) then fails and its task ends, instead of being dropped with the services.
  m_host.reset();
  if (!QTest::qWaitFor([] { return !WindowHostClient::instance().isConnected(); }, 5000))
    qWarning("the window host ended but this process is still connected to it");
}

}  // namespace testsupport
