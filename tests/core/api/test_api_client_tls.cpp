#include <qcoro/qcorotask.h>
#include <QFile>
#include <QtTest>

#include "core/api/api_client.h"
#include "fake_server_process.h"
#include "support/await_task.h"
#include "support/harness.h"

// A process of its own (CTest runs each test file alone): once anything in a process has loaded the TLS stack it
// stays, so no other case may run before these.
namespace {
// Whether the process has mapped OpenSSL's TLS library or one of Qt's TLS plugins. Its crypto library alone is
// not the TLS stack: other libraries the tool links may need it (some builds map it at start).
bool tlsLoaded() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly)) return true;
  const QByteArray text = maps.readAll();
  return text.contains("libssl") || text.contains("/tls/libq");
}

ApiResult<ApiReply> post() { return testsupport::await(ApiClient::instance().post(QStringLiteral("/models/list"))); }
}  // namespace

class TestApiClientTls : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void httpLoadsNoTls();
  void unresolvedHttpsHostFailsWithoutTls();
  void resolvedHttpsHostIsAsked();
};

void TestApiClientTls::init() { testsupport::renewServices(); }

void TestApiClientTls::httpLoadsNoTls() {
  FakeServerProcess server;
  QVERIFY(server.isRunning());
  QVERIFY(ApiClient::instance().updateBaseUrl(server.baseUrl()).isEmpty());
  post();
  QCOMPARE(server.requests().size(), size_t(1));
  QVERIFY(!tlsLoaded());
}

void TestApiClientTls::unresolvedHttpsHostFailsWithoutTls() {
  // ".invalid" never resolves.
  QVERIFY(ApiClient::instance().updateBaseUrl(QStringLiteral("https://config.korvane.invalid")).isEmpty());
  const ApiResult<ApiReply> result = post();
  QVERIFY(!result.ok());
  QVERIFY(result.error().client);
  QCOMPARE(result.error().client->kind, ClientErrorKind::connectionError);
  QCOMPARE(result.error().client->message, QStringLiteral("Host config.korvane.invalid not found"));
  QVERIFY(!tlsLoaded());
}

// A host that resolves is asked as before: here nothing listens on the port.
void TestApiClientTls::resolvedHttpsHostIsAsked() {
  quint16 closedPort = 0;
  {
    FakeServerProcess other;
    QVERIFY(other.isRunning());
    closedPort = other.port();
  }
  QVERIFY(ApiClient::instance().updateBaseUrl(QStringLiteral("https://127.0.0.1:%1").arg(closedPort)).isEmpty());
  const ApiResult<ApiReply> result = post();
  QVERIFY(!result.ok());
  QVERIFY(result.error().client);
  QCOMPARE(result.error().client->kind, ClientErrorKind::connectionError);
  QVERIFY2(result.error().client->message.contains(QStringLiteral("refused")),
           qPrintable(result.error().client->message));
}

KORVANE_TEST_MAIN(TestApiClientTls)
#include "test_api_client_tls.moc"
