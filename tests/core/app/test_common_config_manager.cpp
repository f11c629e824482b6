/*
 * Tests how CommonConfigManager keeps the language, user name, remember flag and password in step
 * with two places: the preference file for plain settings and a secret store for the password. The
 * manager's operations are coroutines that yield an error text, empty on success, and the cases
 * await them before looking at fields, preferences, store and log. Each case gets a new preference
 * file, store, manager and log capture from init, and runs once per row of the global data. The
 * clock is fixed for the whole run so that expiry times can be compared exactly. One case starts
 * this same program again to read the saved settings in another process.
 */
#include <QCoro/QCoroTask>
#include <QFile>
#include <QProcess>

#include "core/app/common_config_manager.h"
#include "core/app/memory_secret_store.h"
#include "core/app/preferences.h"
#include "core/util/clock.h"
#include "support/await_task.h"
#include "support/harness.h"

namespace {
constexpr qint64 kNow = 1'800'000'000'000;
// 604,800,000 ms, so a renewed expiry is expected to be exactly 1,800,604,800,000.
constexpr qint64 kWeekMs = 7LL * 24 * 3600 * 1000;
const QString kSecret = QStringLiteral("pa55-w0rd!");

// A file that was never written reads as empty text, which is what cleanup meets after a case that
// saves nothing.
QString readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
}  // namespace

class TestCommonConfigManager : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    // Set before the first case, because the expiry checks compare for equality with kNow +
    // kWeekMs and a running clock would drift away from it.
    clock_source::setNowFunction([] { return QDateTime::fromMSecsSinceEpoch(kNow); });
  }

  // Every case runs against a store that answers at once and one that answers from the event loop.
  void initTestCase_data() {
    // Global data: the test framework repeats every test function for each of these rows, and init
    // picks the current one up with QFETCH_GLOBAL.
    QTest::addColumn<int>("storeDelayMs");
    QTest::newRow("store answers at once") << -1;
    QTest::newRow("store answers later") << 5;
  }

  void init() {
    QFETCH_GLOBAL(int, storeDelayMs);
    // The counter gives each run a file name of its own (prefs-0.json, prefs-1.json and so on), so
    // settings cannot leak from one case or data row into the next.
    m_prefsPath = testsupport::workDir() + QStringLiteral("/prefs-%1.json").arg(m_n++);
    Preferences::instance().setFilePath(m_prefsPath);
    m_store = std::make_shared<MemorySecretStore>();
    m_store->setDelayMs(storeDelayMs);
    // The test keeps its own pointer to the store it hands over, so a case can inspect the store
    // or make it fail while the manager is using it.
    m_manager = std::make_unique<CommonConfigManager>(Preferences::instance(), m_store);
    // Created last, so that a case comparing the complete list of lines sees only what it caused
    // itself.
    m_diag = std::make_unique<testsupport::DiagCapture>();
  }

  // Whatever a case did, the password never reached the log or the preference file.
  void cleanup() {
    // The line itself is the failure message, which shows at once which log call gave the password
    // away.
    for (const QString& line : m_diag->lines()) QVERIFY2(!line.contains(kSecret), qPrintable(line));
    QVERIFY(!readFile(m_prefsPath).contains(kSecret));
    m_diag.reset();
  }

  void initialValues() {
    QCOMPARE(m_manager->language(), QString("en"));
    QVERIFY(!m_manager->rememberPassword());
    QVERIFY(m_manager->username().isEmpty());
    QVERIFY(m_manager->password().isEmpty());
  }

  void rememberOffKeepsThePasswordInMemoryOnly() {
    // Remembering is off in a new manager, so success here means only that the field was set; the
    // checks below show that neither the store nor an expiry was touched.
    QCOMPARE(testsupport::await(m_manager->updatePassword(kSecret)), QString());
    QCOMPARE(m_manager->password(), kSecret);
    QVERIFY(!m_store->contains("common_password"));
    QVERIFY(!Preferences::instance().contains("common_password_expiry"));
    QVERIFY(m_diag->contains("CommonConfigManager: Password updated but not saved (remember password disabled)"));
  }

  void rememberOnRenewsExpiryThenStoresThePassword() {
    QCOMPARE(testsupport::await(m_manager->updateRememberPassword(true)), QString());
    // Comparing with an optional tells a stored false from a key that is absent.
    QCOMPARE(Preferences::instance().getBool("common_remember_password"), std::optional<bool>(true));
    QCOMPARE(Preferences::instance().getInt("common_password_expiry"), std::optional<qint64>(kNow + kWeekMs));
    // Turning the flag on does not store anything by itself; the secret appears only with the next
    // password update.
    QVERIFY(!m_store->contains("common_password"));
    QCOMPARE(testsupport::await(m_manager->updatePassword(kSecret)), QString());
    QCOMPARE(m_store->value("common_password"), kSecret);
    QVERIFY(!Preferences::instance().contains("common_password"));
    // The whole list is compared, so the order counts: in both operations the expiry line comes
    // before the line that reports the save. An extra or missing line fails as well.
    QCOMPARE(m_diag->lines(), (QStringList{
                                  "CommonConfigManager: Password expiration time set to 7 days later",
                                  "CommonConfigManager: rememberPassword updated to true and saved",
                                  "CommonConfigManager: Password expiration time set to 7 days later",
                                  "CommonConfigManager: Password updated and saved",
                              }));
  }

  void turningRememberOffForgetsThePassword() {
    testsupport::await(m_manager->updateRememberPassword(true));
    testsupport::await(m_manager->updatePassword(kSecret));
    // Turning the flag off has to undo everything the two calls above left: the field, the stored
    // secret and the expiry. The flag itself stays in the preferences as an explicit false.
    QCOMPARE(testsupport::await(m_manager->updateRememberPassword(false)), QString());
    QVERIFY(m_manager->password().isEmpty());
    QVERIFY(!m_store->contains("common_password"));
    QVERIFY(!Preferences::instance().contains("common_password_expiry"));
    QCOMPARE(Preferences::instance().getBool("common_remember_password"), std::optional<bool>(false));
    QVERIFY(m_diag->contains("CommonConfigManager: rememberPassword updated to false and saved"));
  }

  void fieldsChangeBeforeStoringFinishes() {
    testsupport::await(m_manager->updateRememberPassword(true));
    // Not awaited on purpose. The new password must be readable as soon as the call returns, even
    // in the row where the store answers later.
    QCoro::Task<QString> storing = m_manager->updatePassword(kSecret);
    QCOMPARE(m_manager->password(), kSecret);
    // Started while the first task may still be waiting for the store, so the two operations
    // overlap in the delayed row.
    QCoro::Task<QString> forgetting = m_manager->updateRememberPassword(false);
    QVERIFY(!m_manager->rememberPassword());
    QVERIFY(m_manager->password().isEmpty());
    // The tasks are moved because a QCoro task cannot be copied.
    QCOMPARE(testsupport::await(std::move(storing)), QString());
    QCOMPARE(testsupport::await(std::move(forgetting)), QString());
    // The later request wins: a write that was begun first must not leave the secret behind after
    // the removal.
    QVERIFY(!m_store->contains("common_password"));
  }

  void usernameRenewsExpiryEvenWhenNotRemembering() {
    QCOMPARE(testsupport::await(m_manager->updateUsername("tech01")), QString());
    QCOMPARE(Preferences::instance().getString("common_username"), std::optional<QString>("tech01"));
    // The remember flag was never turned on here, yet the expiry is written; only a password
    // update checks the flag first.
    QCOMPARE(Preferences::instance().getInt("common_password_expiry"), std::optional<qint64>(kNow + kWeekMs));
    QVERIFY(m_diag->contains("CommonConfigManager: Username updated and saved"));
    QCOMPARE(testsupport::await(m_manager->updateLanguage("zh")), QString());
    QCOMPARE(Preferences::instance().getString("common_language"), std::optional<QString>("zh"));
    QVERIFY(m_diag->contains("CommonConfigManager: Language updated to zh and saved"));
  }

  void loadReadsThePasswordOnlyWhileRemembering_data() {
    QTest::addColumn<QString>("remember");  // "absent", "false", "true", "null"
    QTest::addColumn<bool>("loaded");
    QTest::newRow("absent") << "absent" << false;
    QTest::newRow("off") << "false" << false;
    QTest::newRow("on") << "true" << true;
    // The "null" row stores the text "yes" under the flag's key. A value of the wrong type must
    // count as not remembering.
    QTest::newRow("stored as text") << "null" << false;
  }
  void loadReadsThePasswordOnlyWhileRemembering() {
    QFETCH(QString, remember);
    QFETCH(bool, loaded);
    auto& prefs = Preferences::instance();
    if (remember == "true") prefs.setBool("common_remember_password", true);
    if (remember == "false") prefs.setBool("common_remember_password", false);
    if (remember == "null") prefs.setString("common_remember_password", "yes");
    prefs.setString("common_username", "tech01");
    // The secret is in the store for every row, so an empty password after loading means that it
    // was left unread, not that there was none.
    testsupport::await(m_store->writeSecret("common_password", kSecret));
    QCOMPARE(testsupport::await(m_manager->loadConfigFromPreferences()), QString());
    QCOMPARE(m_manager->rememberPassword(), loaded);
    QCOMPARE(m_manager->password(), loaded ? kSecret : QString());
    QCOMPARE(m_manager->username(), QString("tech01"));
    QCOMPARE(m_manager->language(), QString("en"));  // absent: unchanged
    QVERIFY(m_diag->contains("CommonConfigManager: Configuration loaded from"));
  }

  void plainPasswordMovesIntoTheProtectedStore_data() {
    QTest::addColumn<bool>("remember");
    QTest::newRow("remembering") << true;
    QTest::newRow("not remembering") << false;
  }
  void plainPasswordMovesIntoTheProtectedStore() {
    // Starts with the password as plain text in the preferences. The flag decides only whether the
    // password is loaded into the field; the move into the store happens in both rows.
    QFETCH(bool, remember);
    auto& prefs = Preferences::instance();
    prefs.setBool("common_remember_password", remember);
    prefs.setString("common_password", kSecret);
    QCOMPARE(testsupport::await(m_manager->loadConfigFromPreferences()), QString());
    QCOMPARE(m_store->value("common_password"), kSecret);
    QVERIFY(!prefs.contains("common_password"));
    // Reading the file again proves that the removal was saved and not just made in memory.
    prefs.reload();
    QVERIFY(!prefs.contains("common_password"));
    QCOMPARE(m_manager->password(), remember ? kSecret : QString());
  }

  void refusedMigrationStillClearsThePlainCopy() {
    auto& prefs = Preferences::instance();
    prefs.setBool("common_remember_password", true);
    prefs.setString("common_password", kSecret);
    m_store->setFailure("no secret service");
    // The store's own message is what the caller gets back, and the plain copy is gone although
    // nothing could be stored in its place.
    QCOMPARE(testsupport::await(m_manager->loadConfigFromPreferences()), QString("no secret service"));
    QVERIFY(!prefs.contains("common_password"));
    QVERIFY(m_diag->contains("CommonConfigManager: Failed to load configuration - no secret service"));
    QVERIFY(!m_diag->contains("Configuration loaded from"));
  }

  void failuresAreLoggedAndRaised_data() {
    QTest::addColumn<QString>("operation");
    // Selects which side breaks: true makes the secret store refuse, false makes the preference
    // file unwritable. Password, forget and load therefore fail in the store, the other three
    // while saving preferences.
    QTest::addColumn<bool>("storeFails");
    QTest::addColumn<QString>("line");
    QTest::newRow("language") << "language" << false << "CommonConfigManager: Failed to update language - ";
    QTest::newRow("username") << "username" << false << "CommonConfigManager: Failed to update username - ";
    QTest::newRow("remember") << "remember" << false << "CommonConfigManager: Failed to update rememberPassword - ";
    QTest::newRow("password") << "password" << true << "CommonConfigManager: Failed to update password - ";
    QTest::newRow("forget") << "forget" << true << "CommonConfigManager: Failed to update rememberPassword - ";
    QTest::newRow("load") << "load" << true << "CommonConfigManager: Failed to load configuration - ";
  }
  void failuresAreLoggedAndRaised() {
    QFETCH(QString, operation);
    QFETCH(bool, storeFails);
    QFETCH(QString, line);
    Preferences::instance().setBool("common_remember_password", true);
    m_manager->setSecretStore(m_store);
    // Remembering is turned on while everything still works, so that the later password update
    // really reaches the store and the later forget has something to undo.
    testsupport::await(m_manager->updateRememberPassword(true));
    if (storeFails) {
      m_store->setFailure("locked");
    } else {
      // A preference file under a regular file cannot be written.
      QFile blocker(testsupport::workDir() + "/blocker");
      // The path set below treats this regular file as a directory, so the file system refuses it
      // whatever the user's permissions are.
      QVERIFY(blocker.open(QIODevice::WriteOnly));
      blocker.close();
      Preferences::instance().setFilePath(blocker.fileName() + "/prefs.json");
    }
    // Drops the lines of the set-up, so the search below can only find output of the failing
    // operation.
    m_diag->clear();
    QString failure;
    if (operation == "language") failure = testsupport::await(m_manager->updateLanguage("de"));
    if (operation == "username") failure = testsupport::await(m_manager->updateUsername("u"));
    if (operation == "remember") failure = testsupport::await(m_manager->updateRememberPassword(true));
    if (operation == "password") failure = testsupport::await(m_manager->updatePassword(kSecret));
    if (operation == "forget") failure = testsupport::await(m_manager->updateRememberPassword(false));
    if (operation == "load") failure = testsupport::await(m_manager->loadConfigFromPreferences());
    QVERIFY(!failure.isEmpty());
    QVERIFY2(m_diag->indexOf(line) >= 0, qPrintable(m_diag->lines().join('\n')));
    // The last line ends with the very text that was returned, so the log and the caller report
    // the same cause.
    QVERIFY(m_diag->lines().last().endsWith(failure));
    // The in-memory value is the new one all the same.
    if (operation == "language") QCOMPARE(m_manager->language(), QString("de"));
    if (operation == "password") QCOMPARE(m_manager->password(), kSecret);
    if (operation == "forget") QVERIFY(!m_manager->rememberPassword());
  }

  void typedValuesReadBackTypedInASecondProcess() {
    testsupport::await(m_manager->updateLanguage("zh"));
    testsupport::await(m_manager->updateUsername("技术员"));
    testsupport::await(m_manager->updateRememberPassword(true));
    testsupport::await(m_manager->updatePassword(kSecret));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable carries the path to the child and also tells childReport that it is running as
    // a helper.
    env.insert("KORVANE_CHILD_PREFERENCES", m_prefsPath);
    child.setProcessEnvironment(env);
    // Naming the function limits the child to that one case, and -silent keeps the framework's own
    // output short.
    child.start(QCoreApplication::applicationFilePath(), {"childReport", "-silent"});
    QVERIFY(child.waitForFinished(30000));
    // The exit code of a test program counts its failures, so 0 also covers the checks made inside
    // childReport.
    QCOMPARE(child.exitCode(), 0);
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    // The password is empty because the child has a new in-memory store and the file does not hold
    // the secret. The types follow the order language, user name, remember flag, expiry.
    QVERIFY2(
        out.contains("REPORT language=zh username=技术员 remember=true password=empty types=text,text,boolean,integer"),
        qPrintable(out + child.readAllStandardError()));
  }

  // Runs only as the helper process of the case above: loads the stored settings anew and reports them.
  void childReport() {
    const QString path = qEnvironmentVariable("KORVANE_CHILD_PREFERENCES");
    // In an ordinary run the variable is not set and the case is skipped.
    if (path.isEmpty()) QSKIP("helper of typedValuesReadBackTypedInASecondProcess");
    auto& prefs = Preferences::instance();
    // Replaces the path that init has just set for this process, before the manager loads
    // anything.
    prefs.setFilePath(path);
    CommonConfigManager fresh(Preferences::instance(), std::make_shared<MemorySecretStore>());
    // initTestCase fixes the clock in this process too, so the expiry saved by the parent still
    // lies a week ahead.
    QCOMPARE(testsupport::await(fresh.loadConfigFromPreferences()), QString());
    const auto t = [&prefs](const char* key) {
      switch (prefs.typeOf(key)) {
        case Preferences::Type::Text: return QStringLiteral("text");
        case Preferences::Type::Integer: return QStringLiteral("integer");
        case Preferences::Type::Boolean: return QStringLiteral("boolean");
        default: return QStringLiteral("other");
      }
    };
    const QString report = QStringLiteral("REPORT language=%1 username=%2 remember=%3 password=%4 types=%5,%6,%7,%8\n")
                               .arg(fresh.language(), fresh.username(), fresh.rememberPassword() ? "true" : "false",
                                    fresh.password().isEmpty() ? "empty" : "set", t("common_language"),
                                    t("common_username"), t("common_remember_password"), t("common_password_expiry"));
    // Written as UTF-8 bytes because the user name is not ASCII and the parent decodes the output
    // as UTF-8. The flush pushes the line out of the stdio buffer, which is not emptied per line
    // when stdout is a pipe.
    fputs(report.toUtf8().constData(), stdout);
    fflush(stdout);
  }

 private:
  int m_n = 0;
  QString m_prefsPath;
  std::shared_ptr<MemorySecretStore> m_store;
  std::unique_ptr<CommonConfigManager> m_manager;
  std::unique_ptr<testsupport::DiagCapture> m_diag;
};

KORVANE_TEST_MAIN(TestCommonConfigManager)
#include "test_common_config_manager.moc"
