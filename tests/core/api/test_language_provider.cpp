/*
 * Runs a text provider against a fake server process and checks what a user would see, what lands
 * on disk, what was requested and what was logged. A typical case sets the server's rules, the
 * language file or the stored preferences first, then creates a provider, waits for one of its
 * loads and compares the results. The server process and the network dialog hook are shared by the
 * whole run, while init() puts services, rules, files and preferences back to a clean start. Rules
 * and files therefore have to be in place before the load begins, and a log capture has to exist
 * before the lines it should hold are written.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include "core/api/api_client.h"
#include "core/api/api_config.h"
#include "core/api/l10n.h"
#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/preferences.h"
#include "core/util/clock.h"
#include "fake_server_process.h"
#include "recording_network_error_hook.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/test_files.h"

// Texts, their load from server, language file and resource, and the language list, against the fake server.
class TestLanguageProvider : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  // Qt Test calls a slot ending in _data to fill the rows for the slot of the same name without
  // the ending; it is not run as a case itself. Renaming one of a pair without the other cuts the
  // rows off from their test.
  void translateRules_data();
  void translateRules();
  void freshFilePrefillsThenServerReplaces();
  void serverDownFallsBack_data();
  void serverDownFallsBack();
  void emptyOrPartialTableKeepsTheTexts_data();
  void emptyOrPartialTableKeepsTheTexts();
  void textsThatDrawNothingAreMissing_data();
  void textsThatDrawNothingAreMissing();
  void serverTextsInTheLog();
  void unwritableFileKeepsServerTable();
  void unsafeCodeIsRefused();
  void switchDuringLoadEndsWithNewLanguage();
  void setLanguageWithCurrentCodeLoadsNothing();
  void providerGoneWhileTheServerAnswers_data();
  void providerGoneWhileTheServerAnswers();
  void syncNotifiesNobody();
  void languageList();
  void storedListExpiresAfterSevenDays();
  void menus();
  void resourceCoversEveryKeyInUse();

 private:
  // The path hangs on the current working directory, as does the "assets" folder that init()
  // deletes, so both have to go by the same directory during a run.
  static QString languageFile(const QString& code) { return QDir::current().filePath("assets/lang/" + code + ".json"); }
  // Writes a table with a chosen age, so that a case can place the file on either side of the
  // expiry limit. A failed QVERIFY here returns from the helper alone; the calling case is marked
  // as failed but still runs on.
  static void writeLanguageFile(const QString& code, const Json& table, int ageDays) {
    QDir().mkpath("assets/lang");
    QFile file(languageFile(code));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(json::dumpIndented(table));
    file.close();
    // The age is set after the content is written and closed, because a later write would move the
    // modification time back to now. setFileTime() needs an open file, and ReadWrite keeps the
    // content where WriteOnly would truncate it.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-ageDays), QFileDevice::FileModificationTime));
  }
  // Counts by adding the comparison's result, 1 or 0, for each logged request. The server's log
  // starts afresh with m_server.reset(), so the number covers the time since the last reset, not
  // the whole run.
  int queryKeyRequests() {
    int n = 0;
    for (const Json& r : m_server.requests()) n += r.value("path", "") == "/client/lang/queryKey";
    return n;
  }
  // The server's reply to path is a cut connection from now on.
  void takeDown(const char* path) { m_server.rule(Json{{"path", path}, {"close", true}, {"times", -1}}); }

  FakeServerProcess m_server;
  RecordingNetworkErrorHook m_dialog;
};

void TestLanguageProvider::initTestCase() {
  // When initTestCase() fails, Qt Test runs none of the cases, so a server that did not start
  // gives one clear failure instead of a long list of them.
  QVERIFY(m_server.isRunning());
  // Set once for the whole run: init() puts back the count of calls but leaves this setting alone.
  m_dialog.runChecker = false;
}

// Qt Test calls this before each test function and, for a function with data, before each of its
// rows. No row can thus lean on a file, rule or preference left by the row before it.
void TestLanguageProvider::init() {
  // Services of their own for each case (the debug mode a case turns on ends with it).
  testsupport::renewServices();
  m_server.reset();
  // Comes after the renewal of the services, so that the address is given to the client the case
  // is going to use.
  ApiClient::instance().updateBaseUrl(m_server.baseUrl());
  // Language files outlive the provider that wrote them. One left by an earlier case would count
  // as fresh and fill in texts where the next case expects the built-in ones.
  QDir("assets").removeRecursively();
  // The stored language list and its update time live here. Left in place, they would let a load
  // after login do without a request to the server.
  Preferences::instance().clear();
  m_dialog.calls = 0;
}

// An empty expected text stands for a missing one. The same lookup with debug on has to give the
// key instead, which is why several rows come in pairs.
void TestLanguageProvider::translateRules_data() {
  QTest::addColumn<QString>("table");
  QTest::addColumn<bool>("debug");
  QTest::addColumn<QString>("key");
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<QString>("expected");

  const QString plain = R"({"gui_ok":"OK","GUI_Hello":"Hi","gui_self":"gui_self","gui_empty":"",
      "gui_two":"{0} of {1}","gui_Twin":"first","GUI_TWIN":"second","gui_blank":" \u00a0\u3000\t",
      "gui_invisible":"\u200b\u200c\u200d\u2060\ufeff","gui_padded":" GUI_Padded\u200b ","gui_spaced":" Text "})";
  QTest::newRow("exact") << plain << false << "gui_ok" << QStringList() << "OK";
  QTest::newRow("other letter case") << plain << false << "gui_hello" << QStringList() << "Hi";
  // Neither spelling in the table equals "gui_twin" exactly, so the search that ignores letter
  // case decides, and it takes the earlier entry, "gui_Twin".
  QTest::newRow("first of several cases") << plain << false << "gui_twin" << QStringList() << "first";
  QTest::newRow("text equal to key") << plain << false << "gui_self" << QStringList() << "";
  QTest::newRow("text equal to key, debug") << plain << true << "gui_self" << QStringList() << "gui_self";
  QTest::newRow("missing") << plain << false << "gui_none" << QStringList() << "";
  QTest::newRow("missing, debug") << plain << true << "gui_none" << QStringList() << "gui_none";
  // A text that shows as a blank, or as its key, is missing.
  QTest::newRow("empty text") << plain << false << "gui_empty" << QStringList() << "";
  QTest::newRow("empty text, debug") << plain << true << "gui_empty" << QStringList() << "gui_empty";
  QTest::newRow("blank text") << plain << false << "gui_blank" << QStringList() << "";
  QTest::newRow("blank text, debug") << plain << true << "gui_blank" << QStringList() << "gui_blank";
  QTest::newRow("invisible characters only") << plain << false << "gui_invisible" << QStringList() << "";
  // Without its blanks and the zero-width space the text is "GUI_Padded", which equals the key
  // when letter case is ignored, so it counts as missing.
  QTest::newRow("key with blanks around it") << plain << false << "gui_padded" << QStringList() << "";
  // Blanks are left out only while judging whether there is a text; what is shown keeps them.
  QTest::newRow("text with blanks around it") << plain << false << "gui_spaced" << QStringList() << " Text ";
  QTest::newRow("two arguments") << plain << false << "gui_two" << QStringList{"3", "5"} << "3 of 5";
  // Placeholders are filled one after another over the whole text: "{0} of {1}" becomes "{1} of
  // {1}" with the first argument, and the second then fills both places, giving "5 of 5".
  QTest::newRow("argument holding a placeholder") << plain << false << "gui_two" << QStringList{"{1}", "5"} << "5 of 5";
  QTest::newRow("placeholder without argument") << plain << false << "gui_two" << QStringList{"3"} << "3 of {1}";
  // The exact entry is only its own key, so the search goes on without regard to letter case. It
  // meets "GUI_A" first and finds "Text".
  QTest::newRow("self-named entry found through another case")
      << R"({"GUI_A":"Text","gui_a":"gui_a"})" << false << "gui_a" << QStringList() << "Text";
  // The same two entries in the other order: the search without regard to letter case now stops at
  // "gui_a" itself, whose text is its key, and the usable entry after it is not reached.
  QTest::newRow("self-named entry comes first")
      << R"({"gui_a":"gui_a","GUI_A":"Text"})" << false << "gui_a" << QStringList() << "";
}

void TestLanguageProvider::translateRules() {
  QFETCH(QString, table);
  QFETCH(bool, debug);
  QFETCH(QString, key);
  QFETCH(QStringList, args);
  QFETCH(QString, expected);
  // Renewed services end the debug mode of the previous row, so each row sets its own value before
  // it creates the provider.
  ApiConfig::instance().setDebugMode(debug);
  LanguageProvider provider(testsupport::services());
  QCOMPARE(provider.translate(key, args), debug ? key : QString());  // no table yet: every key is missing
  provider.setLanguageTable("en", json::parse(table));
  // The other language gets a text for the very key being looked up. It must not show through: in
  // the "missing" rows the key exists in "zh", yet the current language is "en" and the result
  // stays empty.
  provider.setLanguageTable("zh", Json{{key.toStdString(), "别的语言"}});
  QCOMPARE(provider.translate(key, args), expected);
}

void TestLanguageProvider::freshFilePrefillsThenServerReplaces() {
  // Three days old is still fresh, so the file may supply texts while the request to the server is
  // under way.
  writeLanguageFile("en", Json{{"gui_offlineMode", "From file"}}, 3);
  LanguageProvider provider(testsupport::services());
  QStringList seen;
  // Each notification records the text shown at that moment, with "+" appended while a load is
  // running. The list therefore checks the order of the steps as well as the texts: the first
  // entry is empty because no table exists yet, and the last has no "+" because loading has ended
  // by then.
  connect(&provider, &LanguageProvider::changed, this,
          [&] { seen << provider.translate("gui_offlineMode") + (provider.isLoading() ? "+" : ""); });
  testsupport::await(provider.initialize());

  // list (1), start, the file's table, the server's table, end
  QCOMPARE(seen, (QStringList{"", "+", "From file+", "Offline mode+", "Offline mode"}));
  QCOMPARE(queryKeyRequests(), 1);
  // The lambda is called on the spot, so the file is closed again as soon as its bytes have been
  // read.
  const Json written = json::parse(QByteArray([&] {
    QFile f(languageFile("en"));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }()));
  QCOMPARE(written.value("gui_offlineMode", ""), std::string("Offline mode"));
  // Equal sizes show that the file received the whole table the provider holds, not only the key
  // compared above.
  QCOMPARE(written.size(), size_t(provider.languageConfigs().value("en").size()));
  QVERIFY(!provider.lastError());
}

// Rows differ in the source that must step in while the server is cut off. The expired file, the
// absent file and the FIFO all end in the same text, so the log line in the third column is what
// tells them apart.
void TestLanguageProvider::serverDownFallsBack_data() {
  QTest::addColumn<int>("fileAgeDays");  // -1: no file, -2: a FIFO in its place
  QTest::addColumn<QString>("expected");
  QTest::addColumn<QString>("line");
  QTest::newRow("1-day-old file") << 1 << "From file"
                                  << "Successfully loaded language configuration from cache: en";
  // Eight days is past the limit while three days, used in freshFilePrefillsThenServerReplaces(),
  // is not. An expired file is passed over even though the server cannot be reached.
  QTest::newRow("8-day-old file") << 8 << "Offline mode"
                                  << "Cache not found, loading language configuration from local resource file: en";
  QTest::newRow("no file") << -1 << "Offline mode"
                           << "Successfully loaded language configuration from file: en";
  QTest::newRow("a FIFO") << -2 << "Offline mode"
                          << "Failed to load language cache: not a regular file: ";
}

void TestLanguageProvider::serverDownFallsBack() {
  QFETCH(int, fileAgeDays);
  QFETCH(QString, expected);
  QFETCH(QString, line);
  if (fileAgeDays >= 0) writeLanguageFile("en", Json{{"gui_offlineMode", "From file"}}, fileAgeDays);
  // Opening a FIFO for reading blocks until a writer appears, and none ever does here. The
  // provider has to find out what the path is before it reads from it, as the expected "not a
  // regular file" line shows.
  if (fileAgeDays == -2) testsupport::makeFifo(languageFile("en"));
  takeDown("/client/lang/queryKey");
  testsupport::DiagCapture capture;
  LanguageProvider provider(testsupport::services());
  int notified = 0;
  // Covers both switches below. Each one gives four notifications, hence the eight expected at the
  // end.
  connect(&provider, &LanguageProvider::changed, this, [&] { ++notified; });
  testsupport::HangGuard guard;
  // A new provider starts with "en", and setLanguage() with the current code loads nothing. Going
  // to "zh" first turns the second call into a real switch that has to find the texts for "en".
  testsupport::await(provider.setLanguage("zh"));
  testsupport::await(provider.setLanguage("en"));
  QCOMPARE(provider.translate("gui_offlineMode"), expected);
  QVERIFY(capture.contains(line));
  QVERIFY(capture.contains("API request failed: "));
  QCOMPARE(m_dialog.calls, 0);  // a failed text load never asks about the network
  // A fallback that supplied texts clears the matter: the failed request is logged but leaves no
  // error in the provider.
  QVERIFY(!provider.lastError());
  // setLanguage, start, fallback table, end
  QCOMPARE(notified, 8);
  if (fileAgeDays == 8) QVERIFY(capture.contains("Language cache file expired: en"));
}

// Each row pairs a file on disk with a server answer, and states both the text shown and the file
// afterwards. A null Json means no file at all, which differs from Json::object(), a file that
// exists and holds an empty table.
void TestLanguageProvider::emptyOrPartialTableKeepsTheTexts_data() {
  QTest::addColumn<Json>("file");  // the language file before the load (fresh); null: none
  QTest::addColumn<Json>("rule");  // the server's answer to "/lang/queryKey"
  QTest::addColumn<QString>("offlineMode");
  QTest::addColumn<Json>("fileAfter");  // null: no file
  const Json fromFile{{"gui_offlineMode", "From file"}};
  const Json noRows{{"body", {{"code", 0}, {"msg", "success"}, {"data", Json::array()}}}};
  // An answer without rows must not wipe out good texts: the file's text stays on screen and the
  // file keeps its content.
  QTest::newRow("empty table, fresh file") << fromFile << noRows << "From file" << fromFile;
  QTest::newRow("empty table, no file") << Json() << noRows << "离线模式" << Json();
  QTest::newRow("answer without data") << fromFile << Json{{"body", {{"code", 0}}}} << "From file" << fromFile;
  // The file gets just the row the server sent. The built-in texts that stand in for the other
  // keys are shown but not written, so they are never mistaken for server texts on a later start.
  QTest::newRow("partial table")
      << Json()
      << Json{{"body",
               {{"code", 0},
                {"data", Json::array({{{"id", 1}, {"key", "gui_offlineMode"}, {"value", "Server text"}}})}}}}
      << "Server text" << Json{{"gui_offlineMode", "Server text"}};
  // The key is saved in the server's spelling. The lookup must still prefer this entry to the
  // built-in one, although the built-in key matches exactly and this one only when letter case is
  // ignored.
  QTest::newRow("partial table, key in another letter case")
      << Json()
      << Json{{"body",
               {{"code", 0},
                {"data", Json::array({{{"id", 1}, {"key", "GUI_OFFLINEMODE"}, {"value", "Upper case"}}})}}}}
      << "Upper case" << Json{{"GUI_OFFLINEMODE", "Upper case"}};
  // An empty file that an earlier run wrote, and the server down: the built-in texts show.
  QTest::newRow("empty file, server down")
      << Json::object() << Json{{"close", true}, {"times", -1}} << "离线模式" << Json::object();

  // Rows that give no text (no key, a text null, empty or the key itself) are missing: the built-in text shows in
  // their place, none of them replaces an earlier row's text, and none is saved.
  const auto answer = [](const Json& rows) {
    return Json{{"body", {{"code", 0}, {"msg", "success"}, {"data", rows}}}};
  };
  // Gives the same unusable value to several keys that the test looks up afterwards. The ids run
  // from 1, since the size is read before the row is added.
  const auto everyRow = [](const Json& value) {
    Json rows = Json::array();
    for (const char* key : {"gui_offlineMode", "gui_unknownError", "gui_login", "gui_connectDevice"}) {
      rows.push_back(Json{{"id", rows.size() + 1}, {"key", key}, {"value", value}});
    }
    return rows;
  };
  QTest::newRow("every text null, no file") << Json() << answer(everyRow(nullptr)) << "离线模式" << Json();
  QTest::newRow("every text empty, no file") << Json() << answer(everyRow("")) << "离线模式" << Json();
  QTest::newRow("every text null, fresh file") << fromFile << answer(everyRow(nullptr)) << "From file" << fromFile;
  Json selfNamed = Json::array();
  for (const char* key : {"gui_offlineMode", "gui_unknownError"})
    selfNamed.push_back(Json{{"key", key}, {"value", key}});
  // Letter case is ignored in the comparison with the key, so "GUI_LOGIN" is no more a text for
  // gui_login than the key itself would be.
  selfNamed.push_back(Json{{"key", "gui_login"}, {"value", "GUI_LOGIN"}});
  QTest::newRow("every text its key") << Json() << answer(selfNamed) << "离线模式" << Json();
  QTest::newRow("a row without key or text")
      << fromFile << answer(Json::array({Json::object()})) << "From file" << fromFile;
  // Of seven rows one survives, the second. The last row names the same key with a null text and
  // must not undo it, so both the table shown and the file end with "Server text" alone.
  QTest::newRow("rows without a text beside a good one")
      << Json()
      << answer(Json::array({{{"key", "gui_unknownError"}, {"value", nullptr}},
                             {{"key", "gui_offlineMode"}, {"value", "Server text"}},
                             {{"key", "gui_login"}, {"value", ""}},
                             {{"key", "gui_cancel"}, {"value", "gui_cancel"}},
                             Json::object(),
                             {{"value", "no key"}},
                             {{"key", "gui_offlineMode"}, {"value", nullptr}}}))
      << "Server text" << Json{{"gui_offlineMode", "Server text"}};
  // A text that is no JSON text makes the answer unreadable: the language file stays as it is.
  QTest::newRow("a text that is a number")
      << fromFile << answer(Json::array({{{"key", "gui_offlineMode"}, {"value", 7}}})) << "From file" << fromFile;
  // A file an earlier version saved with such rows, and the server down: the built-in texts show.
  const Json blankFile{{"gui_offlineMode", ""}, {"gui_unknownError", "gui_unknownError"}, {"", ""}};
  // The unusable rows are skipped when the file is read, but the file itself is not rewritten:
  // with no answer from the server there is nothing to save.
  QTest::newRow("file of rows without a text, server down")
      << blankFile << Json{{"close", true}, {"times", -1}} << "离线模式" << blankFile;

  // Texts of nothing but blanks or invisible characters, and the key with blanks around it, count as missing too.
  const auto blankRows = [](const char* offlineMode) {
    // Only the text of gui_offlineMode varies between the rows built from this; the others stay
    // unusable in different ways. With "Server text" the table has one usable row, and with a
    // blank it has none, which must leave the file untouched.
    return Json::array({{{"key", "gui_offlineMode"}, {"value", offlineMode}},
                        {{"key", "gui_login"}, {"value", "\u200b"}},
                        {{"key", "gui_rememberPassword"}, {"value", "   "}},
                        {{"key", "gui_passwordHint"}, {"value", " gui_passwordHint "}},
                        {{"key", "gui_unknownError"}, {"value", "\u00a0\u3000\ufeff\u200c\u200d\u2060\t"}},
                        {{"key", "gui_cancel"}, {"value", "\u200bGUI_CANCEL\u00a0"}},
                        {{"key", " "}, {"value", "no key"}}});
  };
  QTest::newRow("blank and invisible texts, no file") << Json() << answer(blankRows("  ")) << "离线模式" << Json();
  QTest::newRow("blank and invisible texts, fresh file")
      << fromFile << answer(blankRows("\u2060")) << "From file" << fromFile;
  QTest::newRow("blank and invisible texts beside a good one")
      << Json() << answer(blankRows("Server text")) << "Server text" << Json{{"gui_offlineMode", "Server text"}};
  const Json invisibleFile{{"gui_offlineMode", " \u200b "},
                           {"gui_login", "\ufeff"},
                           {"gui_rememberPassword", "\u3000"},
                           {"gui_passwordHint", " GUI_PASSWORDHINT "}};
  QTest::newRow("file of blank and invisible texts, server down")
      << invisibleFile << Json{{"close", true}, {"times", -1}} << "离线模式" << invisibleFile;
  // Neither source gives a single usable text, so the built-in ones show and the old file stays on
  // disk as it was.
  QTest::newRow("file of blank and invisible texts, server with none")
      << invisibleFile << answer(blankRows("")) << "离线模式" << invisibleFile;
  // An answer whose failure flag is not plainly true is no table, whatever rows it carries.
  for (const Json& flag : {Json("False "), Json(0), Json("no")}) {
    // The code stays 0 and the row is good, so the flag alone has to turn the answer down. "False
    // " also carries a trailing blank, which must not make it pass for something other than a
    // failure.
    Json failed = answer(Json::array({{{"key", "gui_offlineMode"}, {"value", "Server text"}}}));
    failed["body"]["success"] = flag;
    QTest::addRow("success %s with a good row, fresh file", flag.dump().c_str())
        << fromFile << failed << "From file" << fromFile;
  }
}

void TestLanguageProvider::emptyOrPartialTableKeepsTheTexts() {
  QFETCH(Json, file);
  QFETCH(Json, rule);
  QFETCH(QString, offlineMode);
  QFETCH(Json, fileAfter);
  // One day old, and thus fresh enough to be used whenever the server's answer brings no table.
  if (!file.is_null()) writeLanguageFile("zh", file, 1);
  Json ruleJson = rule;
  // Added here so that the data rows need to describe only the answer, not the request it belongs
  // to.
  ruleJson["path"] = "/client/lang/queryKey";
  m_server.rule(ruleJson);
  LanguageProvider provider(testsupport::services());
  testsupport::await(provider.setLanguage("zh"));

  QCOMPARE(provider.translate("gui_offlineMode"), offlineMode);
  QCOMPARE(provider.translate("gui_unknownError"), QStringLiteral("未知错误"));  // a key the server left out
  // The login page's texts that no case gives a usable text: the built-in ones show, never a blank or the key.
  QCOMPARE(provider.translate("gui_login"), QStringLiteral("登录"));
  // These keys are absent from most of the answers, or come with an unusable text. They check that
  // the built-in table steps in key by key, not only when the whole answer is empty.
  QCOMPARE(provider.translate("gui_rememberPassword"), QStringLiteral("记住密码"));
  QCOMPARE(provider.translate("gui_passwordHint"), QStringLiteral("请输入密码"));
  QCOMPARE(provider.translate("gui_cancel"), QStringLiteral("取消"));
  QVERIFY(!provider.lastError());
  QFile written(languageFile("zh"));
  if (fileAfter.is_null()) {
    QVERIFY(!written.exists());
  } else {
    QVERIFY(written.open(QIODevice::ReadOnly));
    // Both sides are dumped again, which evens out the indentation of the saved file. Comparing
    // strings also makes a failure print the two tables.
    QCOMPARE(QString::fromStdString(json::parse(written.readAll()).dump()), QString::fromStdString(fileAfter.dump()));
  }
}

// A text is shown only when something of it draws (a letter, digit, punctuation mark or symbol that is no filler)
// and it is not the key once its invisible characters are left out; a text that is not shown is not saved either.
void TestLanguageProvider::textsThatDrawNothingAreMissing_data() {
  QTest::addColumn<QString>("text");  // the server's text of "gui_offlineMode"
  QTest::addColumn<QString>("shown");
  const QString builtIn = QStringLiteral("离线模式");
  // fromUtf16() reads up to the terminating zero. Characters written with \U above the 16-bit
  // range become two units in the string, so the provider has to judge whole code points in those
  // rows.
  const auto text = [](const char16_t* value) { return QString::fromUtf16(value); };
  // Unicode classes the Hangul fillers as letters and the braille blank as a symbol, although they
  // show nothing. A check by category alone would let them through, so they have to be left out by
  // name.
  QTest::newRow("Hangul filler") << text(u"\u3164") << builtIn;
  QTest::newRow("Hangul choseong filler") << text(u"\u115F") << builtIn;
  QTest::newRow("Hangul jungseong filler") << text(u"\u1160") << builtIn;
  QTest::newRow("halfwidth Hangul filler") << text(u"\uFFA0") << builtIn;
  QTest::newRow("braille blank") << text(u"\u2800\u2800") << builtIn;
  // A combining mark needs a character to sit on, so alone it does not count as a text. The row
  // with "e" and the same mark further down is the counterpart that stays.
  QTest::newRow("combining mark alone") << text(u"\u0301") << builtIn;
  QTest::newRow("several combining marks") << text(u" \u0301\u0308\u20DD ") << builtIn;
  QTest::newRow("variation selectors") << text(u"\uFE0F\uFE0E") << builtIn;
  QTest::newRow("Mongolian vowel separator") << text(u"\u180E") << builtIn;
  QTest::newRow("combining grapheme joiner") << text(u"\u034F") << builtIn;
  QTest::newRow("soft hyphen") << text(u"\u00AD") << builtIn;
  QTest::newRow("fillers and marks mixed") << text(u"\u3164\u0301\u200B\uFE0F\u2800") << builtIn;
  QTest::newRow("tag characters") << text(u"\U000E0041\U000E0042") << builtIn;
  QTest::newRow("private use") << text(u"\uE000") << builtIn;
  QTest::newRow("unassigned") << text(u"\U0003FFFD") << builtIn;
  // Taking out the zero-width space leaves "gui_offlineMode", the key itself. Without that step
  // the bare key would appear on screen, looking no different from a missing text.
  QTest::newRow("key with a zero-width space inside") << text(u"gui_offline\u200BMode") << builtIn;
  QTest::newRow("key with a soft hyphen inside") << text(u"gui_off\u00ADlineMode") << builtIn;
  QTest::newRow("key in capitals with a filler inside") << text(u"GUI_OFFLINE\u3164MODE") << builtIn;
  QTest::newRow("key with a variation selector") << text(u"gui_offlineMode\uFE0F") << builtIn;
  QTest::newRow("key with marks of direction") << text(u"\u202Egui_offlineMode\u202C") << builtIn;
  // The object replacement and replacement characters are symbols by category, so they need the
  // same special treatment as the fillers. Beside a letter they are kept, as the rows for texts
  // that draw show.
  QTest::newRow("object replacement") << text(u"\uFFFC") << builtIn;
  QTest::newRow("object replacements between blanks") << text(u" \uFFFC\uFFFC ") << builtIn;
  QTest::newRow("object replacement with a variation selector") << text(u"\uFFFC\uFE0F") << builtIn;
  QTest::newRow("object replacement and a combining mark") << text(u"\uFFFC\u0301") << builtIn;
  QTest::newRow("replacement character") << text(u"\uFFFD") << builtIn;
  QTest::newRow("replacement characters and fillers") << text(u"\uFFFD\u3164\uFFFD") << builtIn;
  QTest::newRow("interlinear annotation marks") << text(u"\uFFF9\uFFFA\uFFFB") << builtIn;
  QTest::newRow("variation selector of the supplement") << text(u"\U000E0100") << builtIn;
  QTest::newRow("supplementary private use") << text(u"\U000F0000\U00100000") << builtIn;
  QTest::newRow("enclosing mark alone") << text(u"\u20DD") << builtIn;
  QTest::newRow("spacing mark alone") << text(u"\u0903") << builtIn;
  QTest::newRow("key with an object replacement inside") << text(u"gui_offline\uFFFCMode") << builtIn;
  // Texts that draw stay, whatever else they hold.
  QTest::newRow("letter and combining mark") << text(u"e\u0301") << text(u"e\u0301");
  QTest::newRow("symbol with a variation selector") << text(u"\u2139\uFE0F") << text(u"\u2139\uFE0F");
  QTest::newRow("one digit") << "1"
                             << "1";
  QTest::newRow("punctuation alone") << text(u"\u2026") << text(u"\u2026");
  QTest::newRow("Hangul syllable") << text(u"\uD55C") << text(u"\uD55C");
  QTest::newRow("letter beside a private-use sign") << text(u"\uE000 Offline") << text(u"\uE000 Offline");
  QTest::newRow("letter beside an object replacement") << text(u"Offline\uFFFC") << text(u"Offline\uFFFC");
  // An ordinary blank inside is visible, so it is not taken out before the comparison.
  // "gui_offline Mode" therefore differs from the key and is shown as it came.
  QTest::newRow("key with a blank inside") << "gui_offline Mode"
                                           << "gui_offline Mode";
}

void TestLanguageProvider::textsThatDrawNothingAreMissing() {
  QFETCH(QString, text);
  QFETCH(QString, shown);
  // The second row always has a good text. It makes sure a file is written in every case, since an
  // answer without any usable row saves nothing and the open() below would fail.
  m_server.rule(Json{{"path", "/client/lang/queryKey"},
                     {"body",
                      {{"code", 0},
                       {"data", Json::array({{{"key", "gui_offlineMode"}, {"value", text.toStdString()}},
                                             {{"key", "gui_cancel"}, {"value", "Server cancel"}}})}}}});
  LanguageProvider provider(testsupport::services());
  testsupport::await(provider.setLanguage("zh"));
  QCOMPARE(provider.translate("gui_offlineMode"), shown);
  QCOMPARE(provider.translate("gui_cancel"), QStringLiteral("Server cancel"));
  QFile written(languageFile("zh"));
  QVERIFY(written.open(QIODevice::ReadOnly));
  const Json saved = json::parse(written.readAll());
  // The expected text equals the sent one exactly in the rows where the text is usable, so this
  // comparison says whether the key belongs in the saved file.
  QCOMPARE(saved.contains("gui_offlineMode"), shown == text);
}

// What the server says about its texts reaches the log without the user part of any address in it, whatever
// shape that part has, and on the line of its entry.
void TestLanguageProvider::serverTextsInTheLog() {
  // A line break followed by what looks like a log entry of its own. Appended to server texts, it
  // shows whether a reply can start a new line in the log.
  const std::string forged = "\n[2026-03-10T12:00:00.124] Login successful";
  m_server.rule(Json{{"path", "/client/lang/queryLang"},
                     {"body",
                      {{"code", 0},
                       {"data",
                        {{"total", 2},
                         {"list", Json::array({{{"lang", "en"}, {"laneName", "http://LUs17 Zq17Yw17@127.0.0.1/en"}},
                                               {{"lang", "zh" + forged}, {"laneName", "中文" + forged}}})}}}}}});
  m_server.rule(Json{{"path", "/client/lang/queryKey"},
                     {"body", {{"code", 500}, {"msg", "see http://MUs18:181818 292929@127.0.0.1/help" + forged}}}});
  testsupport::DiagCapture capture;
  LanguageProvider provider(testsupport::services());
  testsupport::await(provider.initialize());
  const QString log = capture.lines().join(QLatin1Char('\n'));
  QVERIFY2(capture.contains("Supported language: en - http://127.0.0.1/en"), qPrintable(log));
  QVERIFY2(capture.contains("Supported language: zh\\n[2026-03-10T12:00:00.124] Login successful - 中文\\n[2026"),
           qPrintable(log));
  QVERIFY2(capture.contains("API request failed: API返回失败: see http://127.0.0.1/help\\n[2026"), qPrintable(log));
  // Goes over all the captured lines, not just the three above, because the same server text may
  // be logged at more than one step. Fragments are looked for, so that a partly removed user part
  // is noticed too.
  for (const QString& line : capture.lines()) {
    QVERIFY2(!line.contains("Us17") && !line.contains("Zq17") && !line.contains("MUs18") && !line.contains("292929"),
             qPrintable(line));
    QVERIFY2(!line.contains(QLatin1Char('\n')), qPrintable(line));
  }

  // A list answered as plain text is quoted as it came, without the user part.
  m_server.reset();
  m_server.rule(Json{{"path", "/client/lang/queryLang"},
                     {"rawBody", "moved: http://LUs17 Zq17Yw17@127.0.0.1/lang" + forged},
                     {"contentType", "text/plain"}});
  capture.clear();
  // A new provider for the second answer; the capture was emptied just before, so the lines of the
  // first load cannot satisfy the checks.
  LanguageProvider second(testsupport::services());
  testsupport::await(second.initialize());
  QVERIFY2(capture.contains("Language list response: moved: http://127.0.0.1/lang\\n[2026"),
           qPrintable(capture.lines().join(QLatin1Char('\n'))));
  for (const QString& line : capture.lines()) QVERIFY2(!line.contains("Us17"), qPrintable(line));
}

void TestLanguageProvider::unwritableFileKeepsServerTable() {
  // A folder cannot be opened for writing as a file, so saving must fail whatever rights the test
  // runs with.
  QVERIFY(QDir().mkpath(languageFile("zh")));  // a folder where the file should go
  testsupport::DiagCapture capture;
  LanguageProvider provider(testsupport::services());
  testsupport::await(provider.setLanguage("zh"));
  QCOMPARE(provider.translate("gui_offlineMode"), QStringLiteral("离线模式"));
  QVERIFY(capture.contains("Failed to save language configuration to file: "));
  // The built-in text for "zh" reads the same as the server's, so the text alone would not show
  // which one was used. The absence of this line shows that a failed save did not send the
  // provider to its fallback.
  QVERIFY(!capture.contains("Cache not found"));
}

void TestLanguageProvider::unsafeCodeIsRefused() {
  QVERIFY(LanguageProvider::isPlainLanguageCode("zh-Hans_CN"));
  QVERIFY(!LanguageProvider::isPlainLanguageCode("../../evil"));
  QVERIFY(!LanguageProvider::isPlainLanguageCode("zh.json"));
  // A letter outside ASCII is refused even though it is a letter, because the code becomes part of
  // a file name.
  QVERIFY(!LanguageProvider::isPlainLanguageCode(QStringLiteral("zh\u00e9")));
  QVERIFY(!LanguageProvider::isPlainLanguageCode(""));
  // Length is limited too: 21 plain letters are already too many.
  QVERIFY(!LanguageProvider::isPlainLanguageCode(QString(21, 'a')));

  testsupport::DiagCapture capture;
  LanguageProvider provider(testsupport::services());
  testsupport::await(provider.setLanguage("../../evil"));
  // The refusal leaves the previous language in force, and await() still returns, so callers need
  // no special path for it.
  QCOMPARE(provider.currentLanguageCode(), QStringLiteral("en"));
  QVERIFY(capture.contains("Refused language code: ../../evil"));

  // A code that reached the provider another way never names a file either.
  provider.setCurrentLanguageCode("../evil");
  // setCurrentLanguageCode() took the code as it was, so the check has to be made again inside the
  // load. It must stop before any request is sent.
  testsupport::await(provider.initializeAfterLogin());
  QCOMPARE(queryKeyRequests(), 0);
  // This is where "assets/lang/../evil.json" would have ended up. The next line goes further: not
  // even the folder for language files may have been made.
  QVERIFY(!QFileInfo::exists("assets/evil.json"));
  QVERIFY(!QFileInfo::exists("assets/lang"));
  QVERIFY(provider.lastError());
  // Giving up early must still end the loading state, or whoever waits for it would wait forever.
  QVERIFY(!provider.isLoading());
}

void TestLanguageProvider::switchDuringLoadEndsWithNewLanguage() {
  // The delay holds the first load open long enough for the second switch to arrive in the middle
  // of it.
  m_server.rule(Json{{"path", "/client/lang/queryKey"}, {"delayMs", 300}});
  LanguageProvider provider(testsupport::services());
  provider.setCurrentLanguageCode("fr");
  bool zhDone = false;
  bool enDone = false;
  // Starts a task without waiting for it and notes its end in a flag. The task and the pointer are
  // parameters, so the coroutine keeps its own copies of them while suspended; the flag itself has
  // to outlive the task, which the timed waits below see to.
  auto track = [](QCoro::Task<void> task, bool* done) -> QCoro::Task<void> {
    co_await std::move(task);
    *done = true;
  };
  track(provider.setLanguage("zh"), &zhDone);
  // The call has already run up to its first wait by now, so the loading state is visible without
  // a turn of the event loop.
  QVERIFY(provider.isLoading());
  track(provider.setLanguage("en"), &enDone);
  QVERIFY(!enDone);
  QTRY_VERIFY_WITH_TIMEOUT(zhDone && enDone, 5000);
  QCOMPARE(provider.currentLanguageCode(), QStringLiteral("en"));
  QCOMPARE(provider.translate("gui_offlineMode"), QStringLiteral("Offline mode"));
  QCOMPARE(queryKeyRequests(), 2);
  // The two loads run one after the other, and the last request asks for "en". The later choice
  // wins because it is loaded last, not because the answers happened to arrive in that order.
  QCOMPARE(m_server.lastRequest().value("body", ""), std::string(R"({"lang":"en"})"));

  // Several switches during one load: only the last language is loaded after it.
  m_server.reset();
  m_server.rule(Json{{"path", "/client/lang/queryKey"}, {"delayMs", 200}, {"times", -1}});
  bool a = false, b = false, c = false;
  track(provider.setLanguage("zh"), &a);
  track(provider.setLanguage("fr"), &b);
  track(provider.setLanguage("en"), &c);
  QTRY_VERIFY_WITH_TIMEOUT(a && b && c, 5000);
  // Three calls but two requests: "zh", already under way, and then "en". The switch to "fr" is
  // overtaken before its turn, yet its task ends as well, as the wait above requires.
  QCOMPARE(queryKeyRequests(), 2);
  QCOMPARE(provider.translate("gui_offlineMode"), QStringLiteral("Offline mode"));
}

// A provider whose window closed while the server was still answering: the answer comes to nobody, nothing of the
// provider is touched, no file is written for it, and the load goes no further (no next request, no "completed").
void TestLanguageProvider::providerGoneWhileTheServerAnswers_data() {
  QTest::addColumn<QString>("load");
  for (const char* load : {"initialize", "initializeAfterLogin", "setLanguage", "sync"}) QTest::newRow(load) << load;
}

void TestLanguageProvider::providerGoneWhileTheServerAnswers() {
  QFETCH(QString, load);
  // Both paths are delayed, because the loads differ in which request they send first and each
  // must be caught waiting.
  for (const char* path : {"/client/lang/queryLang", "/client/lang/queryKey"})
    m_server.rule(Json{{"path", path}, {"delayMs", 300}, {"times", -1}});
  // Held by a plain pointer because the case itself deletes the provider in the middle of the
  // load.
  auto* provider = new LanguageProvider(testsupport::services());
  bool done = false;
  auto track = [](QCoro::Task<void> task, bool* done) -> QCoro::Task<void> {
    co_await std::move(task);
    *done = true;
  };
  if (load == "initialize") {
    track(provider->initialize(), &done);
  } else if (load == "initializeAfterLogin") {
    track(provider->initializeAfterLogin(), &done);
  } else if (load == "setLanguage") {
    track(provider->setLanguage(QStringLiteral("zh")), &done);
  } else {
    // syncLanguageConfig() returns a result, while track() takes a task without one, hence the
    // wrapper. The provider is passed as a parameter, not captured: the temporary lambda is gone
    // at the end of the statement, and captures would go with it while the coroutine is still
    // waiting.
    track([](LanguageProvider* p) -> QCoro::Task<void> { co_await p->syncLanguageConfig(); }(provider), &done);
  }
  // A request on record means the load has reached its wait for the server, so the delete below
  // falls within the delayed answer. Deleting earlier would test a load that had not got that far.
  QTRY_VERIFY_WITH_TIMEOUT(!m_server.requests().empty(), 5000);
  // Started only now, so that lines the provider logged properly while it was alive do not count
  // against it.
  testsupport::DiagCapture diag;
  const Json askedBefore = m_server.requests();
  delete provider;
  // The task has to end although its provider is gone; otherwise whoever awaits it would hang.
  QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
  // A folder that does not exist gives an empty list too, so the check holds whether or not the
  // folder was made.
  const QStringList written = QDir(QStringLiteral("assets/lang")).entryList(QDir::Files);
  QVERIFY2(written.isEmpty(), qPrintable(written.join(QLatin1Char(' '))));
  const Json asked = m_server.requests();
  // When there is an extra request, its path is the failure message and shows which step went on.
  QVERIFY2(asked.size() == askedBefore.size(), asked.back().value("path", "").c_str());
  // Phrases from the steps after an answer, for success as well as failure. One of them in the log
  // would mean the load carried on with a deleted provider.
  const QStringList carriedOn = diag.lines().filter(QRegularExpression(QStringLiteral(
      "initialization completed|updated after login|API returned supported|Failed to get supported|API request failed|"
      "Background language configuration sync|saved to file|Failed to load language configuration")));
  QVERIFY2(carriedOn.isEmpty(), qPrintable(carriedOn.join(QLatin1Char('\n'))));
}

void TestLanguageProvider::setLanguageWithCurrentCodeLoadsNothing() {
  LanguageProvider provider(testsupport::services());
  int notified = 0;
  connect(&provider, &LanguageProvider::changed, this, [&] { ++notified; });
  testsupport::await(provider.setLanguage("en"));
  QCOMPARE(notified, 0);
  QCOMPARE(queryKeyRequests(), 0);
}

void TestLanguageProvider::syncNotifiesNobody() {
  LanguageProvider provider(testsupport::services());
  // Sets the code without a load, so that the sync below is the first thing to fetch texts for
  // "zh".
  provider.setCurrentLanguageCode("zh");
  int notified = 0;
  connect(&provider, &LanguageProvider::changed, this, [&] { ++notified; });
  QVERIFY(testsupport::await(provider.syncLanguageConfig()));
  QCOMPARE(notified, 0);
  QCOMPARE(provider.translate("gui_offlineMode"), QStringLiteral("离线模式"));

  takeDown("/client/lang/queryKey");
  // The first sync saved a fresh file. It has to go, or it would serve in place of the resource
  // that this part is about.
  QFile::remove(languageFile("zh"));
  // The result tells whether the server delivered, not whether texts exist: it is false here,
  // while the text checked below still comes out right.
  QVERIFY(!testsupport::await(provider.syncLanguageConfig()));
  QCOMPARE(notified, 1);  // only the resource load tells
  QCOMPARE(provider.translate("gui_offlineMode"), QStringLiteral("离线模式"));
}

void TestLanguageProvider::languageList() {
  testsupport::DiagCapture capture;
  LanguageProvider provider(testsupport::services());
  testsupport::await(provider.initialize());
  QCOMPARE(provider.supportedLanguages(), (QList<api::LanguageSupportItem>{{"en", "English"}, {"zh", "简体中文"}}));
  // The exact string is compared because later runs read it back; changing the field names or
  // their spelling would leave lists already stored unreadable.
  QCOMPARE(Preferences::instance().getString("supported_languages"),
           std::optional<QString>(R"([{"lang":"en","laneName":"English"},{"lang":"zh","laneName":"简体中文"}])"));
  const QString stamp = Preferences::instance().getString("supported_languages_update_time").value_or("");
  // The stamp has milliseconds and no time zone, the form in which Qt writes a local time with
  // ISODateWithMs.
  QVERIFY2(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}$)").match(stamp).hasMatch(), qPrintable(stamp));
  QVERIFY(capture.contains("Supported language: zh - 简体中文"));

  auto listRequests = [this] {
    int n = 0;
    for (const Json& r : m_server.requests()) n += r.value("path", "") == "/client/lang/queryLang";
    return n;
  };
  // After login the fresh stored list serves; initialize always asks the server.
  m_server.reset();
  // A second provider shares the preferences with the first, so the list stored a moment ago is
  // fresh and no request is needed.
  LanguageProvider second(testsupport::services());
  testsupport::await(second.initializeAfterLogin());
  QCOMPARE(listRequests(), 0);
  QCOMPARE(second.supportedLanguages().size(), 2);
  testsupport::await(second.initialize());
  QCOMPARE(listRequests(), 1);

  // A server list without rows is stored empty; the menus then offer the two-entry fallback.
  m_server.rule(Json{{"path", "/client/lang/queryLang"},
                     {"body", {{"code", 0}, {"data", {{"total", 0}, {"list", Json::array()}}}}}});
  LanguageProvider third(testsupport::services());
  testsupport::await(third.initialize());
  QVERIFY(third.supportedLanguages().isEmpty());
  QCOMPARE(Preferences::instance().getString("supported_languages"), std::optional<QString>("[]"));
  // The fallback is used for the menu only; supportedLanguages() and the stored value stay empty.
  // The entry of the current language, "en", is the selected one.
  QCOMPARE(third.getSupportedLanguagesForUI(),
           (QList<api::LanguageMenuEntry>{{"zh", "中文", false}, {"en", "English", true}}));
}

void TestLanguageProvider::storedListExpiresAfterSevenDays() {
  // Written straight to the preferences, with an update time eight days back, since a test cannot
  // wait for a real list to age.
  Preferences::instance().setString("supported_languages", R"([{"lang":"de","laneName":"Deutsch"}])");
  Preferences::instance().setString("supported_languages_update_time",
                                    QDateTime::currentDateTime().addDays(-8).toString(Qt::ISODateWithMs));
  takeDown("/client/lang/queryLang");
  testsupport::DiagCapture capture;
  LanguageProvider provider(testsupport::services());
  testsupport::await(provider.initializeAfterLogin());
  QVERIFY(capture.contains("Supported languages list cache expired"));
  // The expired list is not used as a last resort when the server is down: the built-in eight
  // languages come instead of the single stored one.
  QCOMPARE(provider.supportedLanguages(), LanguageProvider::defaultSupportedLanguages());
  QCOMPARE(provider.supportedLanguages().size(), 8);
  QCOMPARE(provider.supportedLanguages().value(4), (api::LanguageSupportItem{"th", "ภาษาไทย"}));
  QVERIFY(capture.contains("Using default supported languages list: 8 languages"));

  // Without an update time the stored list never expires.
  Preferences::instance().remove("supported_languages_update_time");
  // The server is still cut off, so "de" can come only from the stored list.
  LanguageProvider again(testsupport::services());
  testsupport::await(again.initializeAfterLogin());
  QCOMPARE(again.supportedLanguages(), (QList<api::LanguageSupportItem>{{"de", "Deutsch"}}));
}

void TestLanguageProvider::menus() {
  LanguageProvider provider(testsupport::services());
  provider.setCurrentLanguageCode("zh");
  AppRoot root;
  // Without a provider registered at the root there is no menu at all, which differs from an empty
  // one.
  QVERIFY(!L10n::getSupportedLanguages(&root, "zh"));
  // The root is given the address of a local provider. The provider is declared first and so
  // destroyed last, which keeps that address valid for as long as the root exists.
  root.registerInstance<LanguageProvider>(&provider);
  takeDown("/client/lang/queryLang");
  testsupport::await(provider.initialize());
  const auto menu = L10n::getSupportedLanguages(&root, "en");
  QVERIFY(menu);
  QCOMPARE(menu->size(), 8);
  // The call asked with "en", but "zh" is marked: once a provider is found, its own current
  // language decides. The argument counts in getDefaultSupportedLanguages(), as the checks below
  // show.
  QCOMPARE(menu->value(0), (api::LanguageMenuEntry{"zh", "中文", true}));
  QCOMPARE(menu->value(1).isSelected, false);
  QCOMPARE(L10n::getDefaultSupportedLanguages("en"),
           (QList<api::LanguageMenuEntry>{{"zh", "中文", false}, {"en", "English", true}}));
  QCOMPARE(L10n::getDefaultSupportedLanguages("fr").value(0).isSelected, false);
  QCOMPARE(provider.currentLanguage().value("code").toString(), QStringLiteral("zh"));
}

void TestLanguageProvider::resourceCoversEveryKeyInUse() {
  QSet<QString> used;
  // Finds keys written out whole between quotes. A key put together at run time would not be seen
  // here, so its texts would go unchecked.
  static const QRegularExpression keyPattern(QStringLiteral("\"(gui_[A-Za-z0-9_]+)\""));
  QDirIterator it(testsupport::sourcePath("src"), {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile source(it.next());
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(source.readAll());
    for (const auto& match : keyPattern.globalMatch(text)) used.insert(match.captured(1));
  }
  LanguageProvider provider(testsupport::services());
  for (const QString& code : {QStringLiteral("en"), QStringLiteral("zh")}) {
    testsupport::await(provider.loadLanguageConfigFromFile(code));
    const LanguageProvider::TextTable table = provider.languageConfigs().value(code);
    QVERIFY(!table.isEmpty());
    // Looks in the table directly, not through translate(), so the key has to be present in
    // exactly the letter case the sources use.
    for (const QString& key : used) QVERIFY2(!table.value(key).isEmpty(), qPrintable(code + ": " + key));
  }
  // Goes beyond the keys in use: the two languages must have the same set, so a key added to one
  // alone fails even if no source mentions it.
  QCOMPARE(
      QSet<QString>(provider.languageConfigs().value("en").keyBegin(), provider.languageConfigs().value("en").keyEnd()),
      QSet<QString>(provider.languageConfigs().value("zh").keyBegin(),
                    provider.languageConfigs().value("zh").keyEnd()));
  QVERIFY(!provider.lastError());
  // A code without a resource has to report an error, which shows that the check just before it
  // would notice a failed load.
  testsupport::await(provider.loadLanguageConfigFromFile("xx"));
  QVERIFY(provider.lastError());
}

// The class with Q_OBJECT is declared in a .cpp file, so the code moc generates for it is included
// at the end, where the class is already known.
KORVANE_TEST_MAIN(TestLanguageProvider)
#include "test_language_provider.moc"
