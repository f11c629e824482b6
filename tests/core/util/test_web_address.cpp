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
    QTest::newRow("relative to the scheme, with user and password")
        << "//Us20:Zq20Yw20@127.0.0.1:8090/feed.json"
        << "not an http or https URL: //127.0.0.1:8090/feed.json";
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
    QTest::newRow("quote, @ right after @, then a blank") << "http://drv:Dr'v@9@ x@host/d.zip"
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

  // Shapes of a whole address that a line can only name through shown(): relative to the scheme, a blank or quote
  // in the user name, a password of digits before a quote (read in a line as a port).
  void wholeAddressShapes_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");
    QTest::newRow("relative to the scheme") << "//Us20:Zq20Yw20@127.0.0.1:8090/client"
                                            << "//127.0.0.1:8090/client";
    QTest::newRow("relative, blanks in front") << "  //u:p w@host/x"
                                               << "  //host/x";
    QTest::newRow("relative, three slashes") << "///u:p@host/x"
                                             << "///host/x";
    QTest::newRow("relative, password holding a /") << "//u:a/b@host/x"
                                                    << "//host/x";
    QTest::newRow("relative, @ in the path stays") << "//host/img@2x.png"
                                                   << "//host/img@2x.png";
    QTest::newRow("blank in the user name") << "http://LUs17 Zq17Yw17@127.0.0.1:8090/a.png"
                                            << "http://127.0.0.1:8090/a.png";
    QTest::newRow("blank in a password of digits") << "http://MUs18:181818 292929@127.0.0.1/x"
                                                   << "http://127.0.0.1/x";
    QTest::newRow("quote in the user name") << "http://i'mg:Qxz9@127.0.0.1/a.png"
                                            << "http://127.0.0.1/a.png";
    QTest::newRow("digits, then a quote") << "http://img:42'9@127.0.0.1/a.png"
                                          << "http://127.0.0.1/a.png";
  }
  void wholeAddressShapes() {
    QFETCH(QString, address);
    QFETCH(QString, expected);
    QCOMPARE(web_address::shown(address), expected);
    QCOMPARE(web_address::shownValue(address.trimmed()), expected.trimmed());
  }

  // The line filter catches an address relative to the scheme where a line starts one; a "//" inside a path is none.
  void linesWithAddressesRelativeToTheScheme_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("logged");
    QTest::newRow("after a blank") << "ApiClient: base address //Us20:Zq20Yw20@127.0.0.1:8090/client"
                                   << "ApiClient: base address //127.0.0.1:8090/client";
    QTest::newRow("at the start") << "//u:p@host/x failed"
                                  << "//host/x failed";
    QTest::newRow("after a quote") << R"({"imageUrl":"//img:Im'g9@host/a.png"})"
                                   << R"({"imageUrl":"//host/a.png"})";
    QTest::newRow("in brackets") << "Drivers changed: [] -> [//drv:pw@host/d.zip]"
                                 << "Drivers changed: [] -> [//host/d.zip]";
    QTest::newRow("inside a path") << "Saved to /home/tech//x@y/a.json"
                                   << "Saved to /home/tech//x@y/a.json";
  }
  void linesWithAddressesRelativeToTheScheme() {
    QFETCH(QString, line);
    QTEST(web_address::shownInText(line), "logged");
  }

  // A server's text (a message, a body, a row of a list) holds no user part of an address once quoted, wherever
  // that part ends, and no line break; what is no user part stays.
  void serverTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("blank in a password of digits")
        << "API request failed: see http://MUs18:181818 292929@127.0.0.1:8090/help"
        << "API request failed: see http://127.0.0.1:8090/help";
    QTest::newRow("blank in the user name") << "http://LUs17 Zq17Yw17@127.0.0.1:8090"
                                            << "http://127.0.0.1:8090";
    QTest::newRow("relative to the scheme, in a sentence") << "moved to //Us20:Zq 20@host/x, try again"
                                                           << "moved to //host/x, try again";
    QTest::newRow("two addresses") << "http://a b:c@h1/x or https://d:e f@h2/y"
                                   << "http://h1/x or https://h2/y";
    QTest::newRow("user part across a line break") << "http://u:p\nq@host/x"
                                                   << "http://host/x";
    QTest::newRow("line break after the address") << "see http://u: p@host/x\n[2026-03-10T12:00:00.123] forged"
                                                  << "see http://host/x\\n[2026-03-10T12:00:00.123] forged";
    QTest::newRow("line separators") << QString::fromUtf16(u"a\rb\u2028c\u2029d\u0085e\u001bf\tg")
                                     << "a\\rb\\u2028c\\u2029d\\u0085e\\u001bf\tg";
    QTest::newRow("backslashes stay") << "C:\\Users\\tech\\log"
                                      << "C:\\Users\\tech\\log";
    QTest::newRow("@ in the path") << "http://host/img@2x.png is missing"
                                   << "http://host/img@2x.png is missing";
    QTest::newRow("mail address after an address") << "http://host/x is down, write to admin@example.com"
                                                   << "http://host/x is down, write to admin@example.com";
    QTest::newRow("mail address alone") << "write to tech@example.com"
                                        << "write to tech@example.com";
    QTest::newRow("plain text") << "Quota exceeded"
                                << "Quota exceeded";
  }
  void serverTexts() {
    QFETCH(QString, text);
    QTEST(web_address::quoted(text), "quoted");
  }

  // Texts of many addresses, each shape three times over: every address is cut as it would be alone, whatever
  // comes before or after it. Shapes whose user part reads on to the text's end (no "://" after it) and those that
  // look for an "@" beyond a blank read the text once for all addresses, so each one's answer must still be its own.
  void manyAddresses_data() {
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("logged");  // shownInText of the unit three times
    QTest::addColumn<QString>("quoted");  // quoted of the unit three times
    QTest::newRow("relative, no user part") << "//x "
                                            << "//x //x //x "
                                            << "//x //x //x ";
    QTest::newRow("user part and path") << "http://u:p@h/x "
                                        << "http://h/x http://h/x http://h/x "
                                        << "http://h/x http://h/x http://h/x ";
    QTest::newRow("relative in a list") << "//u:p@h/x, "
                                        << "//h/x, //h/x, //h/x, "
                                        << "//h/x, //h/x, //h/x, ";
    QTest::newRow("JSON of ordinary addresses")
        << R"({"imageUrl":"http://127.0.0.1:8090/a.png"},)"
        << R"({"imageUrl":"http://127.0.0.1:8090/a.png"},{"imageUrl":"http://127.0.0.1:8090/a.png"},)"
           R"({"imageUrl":"http://127.0.0.1:8090/a.png"},)"
        << R"({"imageUrl":"http://127.0.0.1:8090/a.png"},{"imageUrl":"http://127.0.0.1:8090/a.png"},)"
           R"({"imageUrl":"http://127.0.0.1:8090/a.png"},)";
    QTest::newRow("quote in the password") << "see http://img:Im'g9@host/a.png "
                                           << "see http://host/a.png see http://host/a.png see http://host/a.png "
                                           << "see http://host/a.png see http://host/a.png see http://host/a.png ";
    QTest::newRow("@ after the path, a host before it") << "//x/@ "
                                                        << "//x/@ //x/@ //x/@ "
                                                        << "//x/@ //x/@ //x/@ ";
    QTest::newRow("a name and colon, no @ anywhere") << "//a:b "
                                                     << "//a:b //a:b //a:b "
                                                     << "//a:b //a:b //a:b ";
    QTest::newRow("@ before and after the path") << "//a@/b@ "
                                                 << "// // // "
                                                 << "// ";
    QTest::newRow("query before the @") << "x//a?@"
                                        << "x//a?@x//a?@x//a?@"
                                        << "x//x//x//";
    QTest::newRow("two @ after a blank") << "//a:b@@ "
                                         << "// // // "
                                         << "// ";
    QTest::newRow("mail addresses only") << "@a"
                                         << "@a@a@a"
                                         << "@a@a@a";
    QTest::newRow("blank in the password") << "//u:p w@h/x "
                                           << "//h/x //h/x //h/x "
                                           << "//h/x //h/x //h/x ";
    QTest::newRow("user part beyond a blank") << "//a:b c@h "
                                              << "//h //h //h "
                                              << "//h ";
    QTest::newRow("user part beyond a line break") << "//a:b c\n@h "
                                                   << "//a:b c\n@h //a:b c\n@h //a:b c\n@h "
                                                   << "//h ";
    QTest::newRow("user part beyond the next address") << "//a:b c http://@h "
                                                       << "//a:b c http://h //a:b c http://h //a:b c http://h "
                                                       << "//a:b c http://h //a:b c http://h //a:b c http://h ";
    QTest::newRow("@ after the host's /") << "http://u:p@h/x@y z "
                                          << "http://h/x@y z http://h/x@y z http://h/x@y z "
                                          << "http://h/x@y z http://h/x@y z http://h/x@y z ";
    QTest::newRow("@ in the query") << "//h/x?a@b "
                                    << "//h/x?a@b //h/x?a@b //h/x?a@b "
                                    << "//h/x?a@b //h/x?a@b //h/x?a@b ";
  }
  void manyAddresses() {
    QFETCH(QString, unit);
    QFETCH(QString, logged);
    QFETCH(QString, quoted);
    const QString text = unit.repeated(3);
    QCOMPARE(web_address::shownInText(text), logged);
    QCOMPARE(web_address::quoted(text), quoted);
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
