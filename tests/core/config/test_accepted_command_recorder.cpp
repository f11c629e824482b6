#include <QTest>

#include "core/app/common_flag_provider.h"
#include "core/config/accepted_command_recorder.h"
#include "support/harness.h"

// What the device accepted during an apply reaches the page cache however the page showed itself meanwhile: the
// entry the page had when the apply began, the one it kept in its place when it showed itself from its cache during
// the run, or a new one.
class TestAcceptedCommandRecorder : public QObject {
  Q_OBJECT

  static Json cached(const char* interval) {
    return Json{{"cmd_57_301", "true"}, {"cmd_57_302", interval}, {"cmd_59_307", "45"}};
  }

 private slots:
  void acceptedReachesTheEntryThePageKeeps_data() {
    QTest::addColumn<bool>("entryAtStart");    // the page had read itself before the apply
    QTest::addColumn<bool>("replacedDuring");  // the page showed itself from its cache during the run
    QTest::newRow("entry kept") << true << false;
    QTest::newRow("entry replaced during the run") << true << true;
    QTest::newRow("no entry, one made during the run") << false << true;
    QTest::newRow("no entry at all") << false << false;
  }
  void acceptedReachesTheEntryThePageKeeps() {
    QFETCH(bool, entryAtStart);
    QFETCH(bool, replacedDuring);
    CommonFlagProvider flags;
    const CommonFlagProvider::PageValues atStart = std::make_shared<Json>(cached("41"));
    if (entryAtStart) flags.cachedPageValues().insert(5, atStart);
    AcceptedCommandRecorder recorder(nullptr, nullptr, &flags, nullptr, 5, QStringLiteral("Positioning"),
                                     QStringLiteral("Kqs600-Lite"));
    config_codec::GeneratedCommand command;
    command.commandContent = QStringLiteral("GPS,ON,42#");
    command.commandKey = QStringLiteral("cmd_57");
    command.commandId = 57;
    recorder.expect(command, Json{{"cmd_57_301", "true"}, {"cmd_57_302", "42"}, {"cmd_59_307", "60"}});
    if (replacedDuring) flags.cachedPageValues().insert(5, std::make_shared<Json>(cached("41")));
    CommandItem row;
    row.key = QStringLiteral("57");
    row.commandContent = command.commandContent;
    recorder.accepted(row);

    const CommonFlagProvider::PageValues now = flags.cachedPageValues().value(5);
    QVERIFY(now);
    const QString seen = json::dump(*now);
    QVERIFY2(now->value("cmd_57_302", "") == "42", qPrintable(seen));
    // Only the accepted instruction's values: the other one was never sent.
    if (entryAtStart || replacedDuring) QVERIFY2(now->value("cmd_59_307", "") == "45", qPrintable(seen));
    if (entryAtStart) QVERIFY2(atStart->value("cmd_57_302", "") == "42", qPrintable(json::dump(*atStart)));
  }
};

KORVANE_TEST_MAIN(TestAcceptedCommandRecorder)
#include "test_accepted_command_recorder.moc"
