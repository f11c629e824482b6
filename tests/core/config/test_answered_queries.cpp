/*
 * Checks, row by row, which queries of a finished read count as answered, without running a
 * device. Each data row lists hand-made query rows plus the run's started and stopped flags;
 * readOf turns them into a CommandRunResult, config_run_items::answeredQueries picks the answered
 * keys, and the test compares these with the expected ids. In the expected results a query counts
 * when some rule ended its reply, whether it succeeded or failed, and a stopped run yields
 * nothing.
 */
#include "core/config/config_run_items.h"
#include "core/runner/command_run.h"
#include "support/harness.h"

// Which queries of a read got their own judged reply: only those may change what the store holds for their setting.
namespace {
using AnsweredEnd = ReplyGroups::EndRule;

// One query row of a read: its instruction's id (the row's key), where it ended and which rule ended its reply.
struct AnsweredRow {
  int id;
  CommandStatus status;
  AnsweredEnd end;
};

CommandRunResult readOf(const QList<AnsweredRow>& rows, bool started = true, bool stopped = false) {
  CommandRunResult result;
  result.started = started;
  result.stopped = stopped;
  for (const AnsweredRow& row : rows) {
    CommandItem item;
    item.key = QString::number(row.id);
    item.commandContent = QStringLiteral("Q%1?").arg(row.id);
    item.isQueryCommand = true;
    item.status = row.status;
    result.items << item;
    // Items and reply ends are parallel lists: entry n of one belongs to entry n of the other, so
    // both grow once per row.
    result.replyEnds << row.end;
  }
  return result;
}
}  // namespace

// The macro specialises a Qt template, so it stands at global scope, outside the unnamed namespace
// that holds the type.
Q_DECLARE_METATYPE(AnsweredRow)

class TestAnsweredQueries : public QObject {
  Q_OBJECT
 private slots:
  void onlyJudgedRepliesCount_data() {
    QTest::addColumn<QList<AnsweredRow>>("rows");
    QTest::addColumn<bool>("started");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<QStringList>("answered");
    using S = CommandStatus;
    using E = AnsweredEnd;
    QTest::newRow("a value") << QList<AnsweredRow>{{1, S::success, E::closingLine}} << true << false
                             << QStringList{"1"};
    QTest::newRow("a value framed with #")
        << QList<AnsweredRow>{{1, S::success, E::framedAnswer}} << true << false << QStringList{"1"};
    // A failed status alone does not rule a query out: here a closing line ended the reply, so id
    // 1 counts, while the failed write below has end none and does not.
    QTest::newRow("the device's refusal")
        << QList<AnsweredRow>{{1, S::failed, E::closingLine}} << true << false << QStringList{"1"};
    QTest::newRow("a reply ended by the quiet, no value")
        << QList<AnsweredRow>{{1, S::failed, E::quiet}} << true << false << QStringList{"1"};
    QTest::newRow("a reply taken at the window's end")
        << QList<AnsweredRow>{{1, S::success, E::window}} << true << false << QStringList{"1"};
    QTest::newRow("no answer in its window")
        << QList<AnsweredRow>{{1, S::timeout, E::none}} << true << false << QStringList{};
    QTest::newRow("never written") << QList<AnsweredRow>{{1, S::pending, E::none}} << true << false << QStringList{};
    QTest::newRow("its write failed (the link lost)")
        << QList<AnsweredRow>{{1, S::failed, E::none}} << true << false << QStringList{};
    QTest::newRow("in flight when the link went")
        << QList<AnsweredRow>{{1, S::running, E::none}} << true << false << QStringList{};
    // Ids 1 and 2 have a closing line and count despite their different statuses; 3, 4 and 5 have
    // end none and drop out, leaving "1" and "2".
    QTest::newRow("ended part-way: answered, unanswered, unsent") << QList<AnsweredRow>{{1, S::success, E::closingLine},
                                                                                        {2, S::failed, E::closingLine},
                                                                                        {3, S::timeout, E::none},
                                                                                        {4, S::running, E::none},
                                                                                        {5, S::pending, E::none}}
                                                                  << true << false << QStringList{"1", "2"};
    // Rows 1 and 2 would count in a run that was not stopped; the stopped flag alone empties the
    // result.
    QTest::newRow("stopped after two answers (its replies dropped)")
        << QList<AnsweredRow>{{1, S::success, E::closingLine}, {2, S::success, E::quiet}, {3, S::running, E::none}}
        << true << true << QStringList{};
    QTest::newRow("never started") << QList<AnsweredRow>{{1, S::pending, E::none}, {2, S::pending, E::none}} << false
                                   << false << QStringList{};
  }
  void onlyJudgedRepliesCount() {
    QFETCH(QList<AnsweredRow>, rows);
    QFETCH(bool, started);
    QFETCH(bool, stopped);
    QFETCH(QStringList, answered);
    QStringList got = config_run_items::answeredQueries(readOf(rows, started, stopped)).values();
    // Sorted as text because the order of the returned keys is not relied on; expected lists must
    // therefore be written in text order, where "10" comes before "2".
    got.sort();
    QVERIFY2(got == answered, qPrintable(QStringLiteral("answered [") + got.join(", ") + QStringLiteral("], not [") +
                                         answered.join(", ") + "]"));
  }
};

KORVANE_TEST_MAIN(TestAnsweredQueries)
#include "test_answered_queries.moc"
