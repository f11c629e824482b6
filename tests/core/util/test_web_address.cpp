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

  // Typed passwords hold any character. Each address is cut alone (shown, shownValue), inside a log line of its own
  // (shownInText: the logger's guard, where quotes and blanks also end an address), and inside JSON text.
  void passwordShapes_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");
    QTest::newRow("quote") << "http://img:Im'g9@127.0.0.1:8090/a.png"
                           << "http://127.0.0.1:8090/a.png";
    QTest::newRow("double quote") << "http://img:Im\"g9@127.0.0.1:8090/a.png"
                                  << "http://127.0.0.1:8090/a.png";
    QTest::newRow("blank") << "http://img:Sv g9@127.0.0.1/a.svg"
                           << "http://127.0.0.1/a.svg";
    QTest::newRow("backslash") << "http://tech:Bs\\9q@127.0.0.1:8090/client"
                               << "http://127.0.0.1:8090/client";
    QTest::newRow("backslash in the name") << "http://te\\ch:pw@host/client"
                                           << "http://host/client";
    QTest::newRow("quote first") << "http://drv:'Drv9@host:81/d.zip"
                                 << "http://host:81/d.zip";
    QTest::newRow("blank first") << "http://drv: Drv9@host/d.zip"
                                 << "http://host/d.zip";
    QTest::newRow("quote and @") << "http://drv:Dr'v@9@host/d.zip"
                                 << "http://host/d.zip";
    QTest::newRow("quote, blank and / ") << "http://drv:Dr'v 9/x@host/d.zip"
                                         << "http://host/d.zip";
    QTest::newRow("all at once, @ in the path") << "http://u\\s:a\"b c'd\\e@host/img@2x.png"
                                                << "http://host/img@2x.png";
    QTest::newRow("no path") << "http://img:Im'g9@host"
                             << "http://host";
    QTest::newRow("IPv6 host") << "http://img:Im'g9@[::1]:8090/a.png"
                               << "http://[::1]:8090/a.png";
  }
  void passwordShapes() {
    QFETCH(QString, address);
    QFETCH(QString, expected);
    QCOMPARE(web_address::shown(address), expected);
    QCOMPARE(web_address::shownValue(address), expected);
    const QString line = QStringLiteral("Image downloaded and cached: %1 -> ./imageCache/img_1.png");
    QCOMPARE(web_address::shownInText(line.arg(address)), line.arg(expected));
    const QString list = QStringLiteral("Drivers changed: [] -> [%1, %1]");
    QCOMPARE(web_address::shownInText(list.arg(address)), list.arg(expected));
    // JSON text escapes a double quote and a backslash; the address is cut all the same.
    QString escaped = address;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    const QString body = QStringLiteral(R"([response body] {"imageUrl":"%1","name":"QS600"})");
    QCOMPARE(web_address::shownInText(body.arg(escaped)), body.arg(expected));
  }

  // Text around an address that only looks like a user part further on stays as it is.
  void textThatStays_data() {
    QTest::addColumn<QString>("line");
    QTest::newRow("a port, then a mail address") << "http://host:8090 is down, write to admin@example.com";
    QTest::newRow("no port, then a mail address") << R"({"base":"http://host","mail":"admin@example.com"})";
    QTest::newRow("IPv6 host, then a mail address") << "http://[::1]:80 is down, write to admin@example.com";
    QTest::newRow("@ in the path") << "http://host/img@2x.png -> ./imageCache/img@2x.png";
    QTest::newRow("mail address alone") << "write to tech@example.com";
  }
  void textThatStays() {
    QFETCH(QString, line);
    QCOMPARE(web_address::shownInText(line), line);
  }
};

KORVANE_TEST_MAIN(TestWebAddress)
#include "test_web_address.moc"
