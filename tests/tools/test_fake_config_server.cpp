/*
 * Sends uploads, updates and list requests to a fake server process through the program's own API
 * service, then downloads the files and compares them byte for byte. initTestCase() points the
 * shared ApiClient at that server and gives it a token, which the service calls rely on. Downloads
 * go past the client, through a plain QNetworkAccessManager on the address taken from the list.
 * The server is reset before each test, so an upload in one does not show in the next.
 */
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "core/api/api_client.h"
#include "core/api/fake_server_process.h"
#include "core/api/user_file_list_api_service.h"
#include "support/await_task.h"
#include "support/harness.h"

// The fake server's cloud space keeps what is uploaded: a file is downloaded from its listed address as it was
// last uploaded, so a file saved from the editor and opened again shows the edit.
class TestFakeConfigServer : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void uploadIsServedAtItsAddress();
  void uploadWithIdReplacesTheContent();

 private:
  struct Download {
    int status = 0;
    QByteArray body;
  };
  // Waits up to 10 s in a running event loop. With no answer by then the status stays 0, which
  // matches neither the 200 nor the 404 the tests expect.
  Download get(const QString& url) {
    QNetworkReply* reply = m_network.get(QNetworkRequest(QUrl(url)));
    bool finished = false;
    connect(reply, &QNetworkReply::finished, this, [&finished] { finished = true; });
    if (!QTest::qWaitFor([&finished] { return finished; }, 10000)) return {};
    reply->deleteLater();
    // The reply can still be read here, since deleteLater() takes effect only once control is back
    // in the event loop.
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
  }
  // Returns the path because the service uploads from a file. The QFile closes on return, so the
  // content is written out before the caller uses it.
  QString writeFile(const QString& name, const QByteArray& content) {
    const QString path = testsupport::workDir() + QLatin1Char('/') + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return path;
  }
  // The cloud file listed with this id.
  UserConfigFile listed(qint64 id) {
    // Asks the server anew on every call, so the entry shows the state after the latest upload or
    // reset.
    const auto list = testsupport::await(UserFileListApiService::instance().getUserConfigFileList());
    if (list.data) {
      for (const UserConfigFile& file : list.data->data) {
        if (file.id == id) return file;
      }
    }
    // An id that is not in the list gives an entry with default values.
    return {};
  }

  FakeServerProcess m_server;
  QNetworkAccessManager m_network;
};

void TestFakeConfigServer::initTestCase() {
  QVERIFY(m_server.isRunning());
  ApiClient::instance().updateBaseUrl(m_server.baseUrl());
  ApiClient::instance().setToken(QStringLiteral("fake-token-tech01-5c2e"));
}

void TestFakeConfigServer::init() { m_server.reset(); }

void TestFakeConfigServer::uploadIsServedAtItsAddress() {
  const QByteArray content = R"({"meta":{"name":"Depot"},"commands":["*QS,TIMER,60#"]})";
  const auto uploaded = testsupport::await(UserFileListApiService::instance().uploadConfigFile(
      writeFile(QStringLiteral("depot.json"), content), QStringLiteral("Depot"), QString(), 12));
  QVERIFY(uploaded.data && uploaded.data->success);
  // A reply without an id gives 0 here.
  const qint64 id = uploaded.data->data->value("id", qint64(0));
  const UserConfigFile file = listed(id);
  QVERIFY(file.fileUrl);
  QVERIFY2(file.fileUrl->endsWith(QStringLiteral("/files/cfg/%1.json").arg(id)), qPrintable(*file.fileUrl));
  Download download = get(*file.fileUrl);
  QCOMPARE(download.status, 200);
  QCOMPARE(download.body, content);

  // A reset forgets the uploads as it forgets the list.
  m_server.reset();
  // Uses the address listed before the reset, so the 404 shows that the content is gone too, not
  // just the list entry.
  QCOMPARE(get(*file.fileUrl).status, 404);
}

void TestFakeConfigServer::uploadWithIdReplacesTheContent() {
  auto& service = UserFileListApiService::instance();
  // File 801 is in the list right after a reset, without an upload by this test.
  const QString url = *listed(801).fileUrl;
  const QByteArray seeded = get(url).body;
  QVERIFY(seeded.contains("Fleet A"));

  // A new name alone keeps the content.
  QVERIFY(testsupport::await(service.updateConfigFile(QStringLiteral("Fleet A2"), QString(), 801)).data->success);
  // The empty path in the call above means that no new content is sent.
  QCOMPARE(get(url).body, seeded);
  QCOMPARE(listed(801).fileAliasName, std::optional<QString>(QStringLiteral("Fleet A2")));

  const QByteArray edited = R"({"meta":{"name":"Fleet A"},"commands":["*QS,TIMER,45#"]})";
  const QString path = writeFile(QStringLiteral("fleet_a.json"), edited);
  QVERIFY(testsupport::await(service.updateConfigFile(QStringLiteral("Fleet A"), path, 801)).data->success);
  const Download download = get(url);
  QCOMPARE(download.status, 200);
  QCOMPARE(download.body, edited);
  QCOMPARE(listed(801).fileUrl, std::optional<QString>(url));  // the same address, the new content

  m_server.reset();
  // For a file the server starts with, a reset brings back the first content instead of a 404.
  QCOMPARE(get(url).body, seeded);
}

KORVANE_TEST_MAIN(TestFakeConfigServer)
#include "test_fake_config_server.moc"
