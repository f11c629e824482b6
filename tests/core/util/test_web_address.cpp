#include "core/util/web_address.h"
#include "support/harness.h"

// Which server-given addresses are fetched, and how a refusal names one: never with its user name and password.
class TestWebAddress : public QObject {
  Q_OBJECT
 private slots:
  void addresses_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("refusal");  // "" when fetched
    QTest::newRow("http") << "http://127.0.0.1:8090/cloud/a.json"
                          << "";
    QTest::newRow("https in capitals") << "HTTPS://example.com/a.json"
                                       << "";
    QTest::newRow("http with user and password") << "http://tech:secret@example.com/a.json"
                                                 << "";
    QTest::newRow("local file") << "file:///etc/passwd"
                                << "not an http or https URL: file:///etc/passwd";
    QTest::newRow("local file with host and password") << "file://tech:secret@localhost/etc/passwd"
                                                       << "not an http or https URL: file://localhost/etc/passwd";
    QTest::newRow("ftp with password and @ in the path") << "ftp://u:p@w@host:21/a@b.zip?x=@#@"
                                                         << "not an http or https URL: ftp://host:21/a@b.zip?x=@#@";
    QTest::newRow("bare path") << "/tmp/a.json"
                               << "not an http or https URL: /tmp/a.json";
    QTest::newRow("no host") << "http:///a.json"
                             << "not an http or https URL: http:///a.json";
    QTest::newRow("resource") << "qrc:/a.json"
                              << "not an http or https URL: qrc:/a.json";
    QTest::newRow("empty") << ""
                           << "not an http or https URL: ";
  }
  void addresses() {
    QFETCH(QString, url);
    QTEST(web_address::refusal(url), "refusal");
  }

  void shownWithoutPassword() {
    QCOMPARE(web_address::shown(QStringLiteral("https://tech:secret@example.com:8443/a.exe")),
             QStringLiteral("https://example.com:8443/a.exe"));
    QCOMPARE(web_address::shown(QStringLiteral("https://example.com/a@b.exe")),
             QStringLiteral("https://example.com/a@b.exe"));
  }
};

KORVANE_TEST_MAIN(TestWebAddress)
#include "test_web_address.moc"
