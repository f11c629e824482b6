/*
 * Table-driven check of run_writes::wroteNothing: each data case gives a list of row states and a
 * started flag, runOf turns them into a CommandRunResult, and the test slot compares the answer
 * with the expected one.
 */
#include "core/runner/run_writes.h"
#include "support/harness.h"

// Whether a run wrote anything to the device, read from its rows: a run that wrote nothing told the device nothing,
// so its caller keeps what it holds and records nothing.
namespace {
using WriteEnd = ReplyGroups::EndRule;

struct WrittenRow {
  CommandStatus status;
  WriteEnd end;
};

// Items and replyEnds grow together, so the same index in both describes the same command.
CommandRunResult runOf(const QList<WrittenRow>& rows, bool started) {
  CommandRunResult result;
  result.started = started;
  for (const WrittenRow& row : rows) {
    CommandItem item;
    item.commandContent = QStringLiteral("LED,1#");
    item.status = row.status;
    result.items << item;
    result.replyEnds << row.end;
  }
  return result;
}
}  // namespace

// Lets QList<WrittenRow> be a test data column; the macro has to stand at global scope, outside
// the unnamed namespace.
Q_DECLARE_METATYPE(WrittenRow)

class TestRunWrites : public QObject {
  Q_OBJECT
 private slots:
  void wroteNothing_data() {
    QTest::addColumn<QList<WrittenRow>>("rows");
    QTest::addColumn<bool>("started");
    QTest::addColumn<bool>("nothing");
    using S = CommandStatus;
    using E = WriteEnd;
    QTest::newRow("refused before its start") << QList<WrittenRow>{{S::pending, E::none}} << false << true;
    QTest::newRow("the link never taken")
        << QList<WrittenRow>{{S::pending, E::none}, {S::pending, E::none}} << true << true;
    QTest::newRow("every write failed") << QList<WrittenRow>{{S::failed, E::none}, {S::failed, E::none}} << true
                                        << true;
    QTest::newRow("an answer") << QList<WrittenRow>{{S::success, E::closingLine}} << true << false;
    // Status alone does not decide: failed with E::none counts as unwritten above, but failed with
    // a closing line proves the device answered.
    QTest::newRow("the device's refusal") << QList<WrittenRow>{{S::failed, E::closingLine}} << true << false;
    QTest::newRow("no answer in its window") << QList<WrittenRow>{{S::timeout, E::none}} << true << false;
    QTest::newRow("in flight at its end") << QList<WrittenRow>{{S::running, E::none}} << true << false;
    // One written row is enough: the failed and pending rows count for nothing, yet the quiet
    // success makes the expected value false.
    QTest::newRow("one written, the rest unsent")
        << QList<WrittenRow>{{S::failed, E::none}, {S::success, E::quiet}, {S::pending, E::none}} << true << false;
    QTest::newRow("no rows") << QList<WrittenRow>{} << true << true;
  }
  void wroteNothing() {
    QFETCH(QList<WrittenRow>, rows);
    QFETCH(bool, started);
    QFETCH(bool, nothing);
    QCOMPARE(run_writes::wroteNothing(runOf(rows, started)), nothing);
  }
};

KORVANE_TEST_MAIN(TestRunWrites)
#include "test_run_writes.moc"
