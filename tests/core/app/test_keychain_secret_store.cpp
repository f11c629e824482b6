#include <QCoro/QCoroTask>
#include <QProcess>
#include <QStandardPaths>

#include "core/app/keychain_secret_store.h"
#include "support/await_task.h"
#include "support/harness.h"

// The platform store for real: a private session bus with an unlocked keyring, in a child process.
class TestKeychainSecretStore : public QObject {
  Q_OBJECT
 private slots:
  void roundTripThroughASessionKeyring() {
    const QString busRunner = QStandardPaths::findExecutable("dbus-run-session");
    const QString keyring = QStandardPaths::findExecutable("gnome-keyring-daemon");
    if (busRunner.isEmpty() || keyring.isEmpty()) QSKIP("no session bus runner or keyring daemon here");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KORVANE_KEYRING_CHILD", "1");
    child.setProcessEnvironment(env);
    child.start(busRunner, {"--", "sh", "-c",
                            "printf unlock | \"$1\" --unlock --components=secrets >/dev/null && exec \"$0\" "
                            "childRoundTrip -silent",
                            QCoreApplication::applicationFilePath(), keyring});
    QVERIFY(child.waitForFinished(60000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    QVERIFY2(child.exitCode() == 0 && out.contains("ROUNDTRIP ok"), qPrintable(out + child.readAllStandardError()));
  }

  void childRoundTrip() {
    if (qEnvironmentVariableIsEmpty("KORVANE_KEYRING_CHILD")) QSKIP("helper of roundTripThroughASessionKeyring");
    KeychainSecretStore store(QStringLiteral("KorvaneTest"));
    QCOMPARE(testsupport::await(store.deleteSecret("common_password")), QString());  // absent: fine
    const SecretReadResult none = testsupport::await(store.readSecret("common_password"));
    QVERIFY2(none.ok && !none.found, qPrintable(none.error));
    // A keyring daemon started a moment ago may still be creating its login collection.
    QString written = testsupport::await(store.writeSecret("common_password", "密码 pw"));
    for (int i = 0; i < 50 && written.contains("does not exist"); ++i) {
      QTest::qWait(100);
      written = testsupport::await(store.writeSecret("common_password", "密码 pw"));
    }
    QCOMPARE(written, QString());
    const SecretReadResult back = testsupport::await(store.readSecret("common_password"));
    QVERIFY2(back.ok && back.found, qPrintable(back.error));
    QCOMPARE(back.value, QString("密码 pw"));
    QCOMPARE(testsupport::await(store.deleteSecret("common_password")), QString());
    QVERIFY(!testsupport::await(store.readSecret("common_password")).found);
    fputs("ROUNDTRIP ok\n", stdout);
    fflush(stdout);
  }
};

KORVANE_TEST_MAIN(TestKeychainSecretStore)
#include "test_keychain_secret_store.moc"
