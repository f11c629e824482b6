#include <QTest>

#include "core/device/status_reply_reader.h"
#include "core/link/communication_manager.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/simulated_serial_link.h"

// A device that sends its status replies without any ending is read once it has gone quiet. What the serial link
// still held when that quiet was reached (its 50 ms gather) may be the rest of the reply: it is waited for, so the
// reply is read whole and never as two cut ones (a cut IMEI or version). Text that comes after a real quiet is a
// reply of its own.
class TestStatusReplyReader : public QObject {
  Q_OBJECT
 private slots:
  void quietKeepsWhatTheLinkHolds_data() {
    QTest::addColumn<int>("restAtMs");  // when the reply's second part comes, after its first
    QTest::addColumn<QStringList>("replies");
    // The quiet counts from when the first part was handed on, 50 ms after it came: at 510 ms the rest is still in
    // the link's gather when the quiet is reached.
    QTest::newRow("its rest still in the link when the quiet is reached")
        << 510 << QStringList{"IMEI:861234567890999;VERSION:V1.2;"};
    QTest::newRow("its rest after the quiet: another reply")
        << 1200 << QStringList{"IMEI:861234567890999;", "VERSION:V1.2;"};
  }
  void quietKeepsWhatTheLinkHolds() {
    QFETCH(int, restAtMs);
    QFETCH(QStringList, replies);
    testsupport::SimulatedSerialLink device(QStringLiteral("tests/fixtures/device/silent.json"));
    QVERIFY(device.open());
    CommunicationManager& link = CommunicationManager::instance();
    StatusReplyReader reader(&link);
    QStringList read;
    connect(&reader, &StatusReplyReader::quietReply, this, [&read](const QString& reply) { read << reply; });
    const DataCallback listener(
        this, "test", [&](const QByteArray& bytes) { read += reader.add(bytes, false, link.receivedStreamBreaks()); });
    link.addDataListener(listener, QStringLiteral("test"));
    const QString chunks = QStringLiteral("chunks 0:%1 %2:%3")
                               .arg(QString::fromLatin1(QByteArray("IMEI:861234567890999;").toHex()))
                               .arg(restAtMs)
                               .arg(QString::fromLatin1(QByteArray("VERSION:V1.2;").toHex()));
    QVERIFY(!device.sim().control(chunks, QStringLiteral("ok chunks")).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(read.join(QString()).contains(QLatin1String("VERSION:V1.2;")),
                             testsupport::kAwaitTimeoutMs);
    link.removeDataListener(listener);
    QVERIFY2(read == replies, qPrintable(QStringLiteral("read \"%1\", expected \"%2\"")
                                             .arg(read.join(QLatin1Char('|')), replies.join(QLatin1Char('|')))));
  }

  // The start of a line, then the link's stream broke (the cable pulled, another device) before the device went
  // quiet: once the quiet is reached the text was cut by the break, not ended by the device, and is no reply.
  void quietAfterABreakReadsNothing() {
    CommunicationManager& link = CommunicationManager::instance();
    StatusReplyReader reader(&link);
    QStringList read;
    connect(&reader, &StatusReplyReader::quietReply, this, [&read](const QString& reply) { read << reply; });
    testsupport::DiagCapture diag;
    // Gathered in the stream before the link's present one.
    read += reader.add("IMEI:8640000000", false, link.receivedStreamBreaks() + 1);
    QCOMPARE(reader.unfinished(), QStringLiteral("IMEI:8640000000"));
    const QString dropped = QStringLiteral("Status reply cut by a break in the link's stream dropped");
    QTRY_VERIFY_WITH_TIMEOUT(diag.contains(dropped) || !read.isEmpty(), testsupport::kAwaitTimeoutMs);
    QVERIFY2(read.isEmpty(), qPrintable(QStringLiteral("read \"%1\"").arg(read.join(QLatin1Char('|')))));
    QCOMPARE(reader.unfinished(), QString());
  }
};

KORVANE_TEST_MAIN(TestStatusReplyReader)
#include "test_status_reply_reader.moc"
