// Templates and reply formats: which braces are placeholders, the matcher against what a backtracking regular
// expression of the same shape finds, and a template read the same way when filled and when read back.
#include <QRegularExpression>

#include "core/api/models/instruction_detail_vo.h"
#include "core/config/command_template.h"
#include "core/config/config_codec.h"
#include "core/config/config_file_commands.h"
#include "support/harness.h"

namespace {

// A shape: "{}" a slot, "[?]" the optional separator, anything else literal.
command_template::Pattern patternOf(const QString& shape, bool lazy, bool whole, QChar stop) {
  command_template::Pattern pattern;
  pattern.lazy = lazy;
  pattern.whole = whole;
  pattern.slotStop = stop;
  pattern.literalCase = lazy ? Qt::CaseInsensitive : Qt::CaseSensitive;
  QString literal;
  const auto flush = [&] {
    if (!literal.isEmpty()) pattern.pieces.append({command_template::Piece::literal, literal});
    literal.clear();
  };
  for (qsizetype at = 0; at < shape.size();) {
    if (shape.sliced(at).startsWith(QLatin1String("{}"))) {
      flush();
      pattern.pieces.append({command_template::Piece::slot, QString()});
      at += 2;
    } else if (shape.sliced(at).startsWith(QLatin1String("[?]"))) {
      flush();
      pattern.pieces.append({command_template::Piece::optionalSeparator, QString()});
      at += 3;
    } else {
      literal += shape[at++];
    }
  }
  flush();
  return pattern;
}

// The same shape as the regular expression the codec used to build.
QRegularExpression expressionOf(const QString& shape, bool lazy, bool whole, QChar stop) {
  QString text;
  for (qsizetype at = 0; at < shape.size();) {
    if (shape.sliced(at).startsWith(QLatin1String("{}"))) {
      text += lazy ? QStringLiteral("(.*?)") : QStringLiteral("([^%1]*)").arg(stop == QLatin1Char('\n') ? "\\n" : ",");
      at += 2;
    } else if (shape.sliced(at).startsWith(QLatin1String("[?]"))) {
      text += QStringLiteral("[,:;]?");
      at += 3;
    } else {
      text += QRegularExpression::escape(QString(shape[at++]));
    }
  }
  return QRegularExpression(whole ? QRegularExpression::anchoredPattern(text) : text,
                            lazy ? QRegularExpression::CaseInsensitiveOption : QRegularExpression::NoPatternOption);
}

InstructionDetailVO twoParameters(const QString& templateText, const QString& paramsJson) {
  const Json detail = json::parse(QStringLiteral(R"({"id": 7, "content": %1, "params": %2})")
                                      .arg(QString::fromStdString(Json(templateText.toStdString()).dump()), paramsJson)
                                      .toUtf8());
  return InstructionDetailVO::fromJson(detail);
}

// "key=value" of each entry, by key: the values read, whatever order they were read in.
QString sortedText(const Json& values) {
  QStringList entries;
  for (auto it = values.begin(); it != values.end(); ++it)
    entries << QString::fromStdString(it.key() + "=" + it.value().dump());
  entries.sort();
  return entries.join(QLatin1Char(' '));
}

InstructionDetailVO replyOf(const QString& format, const QString& split) {
  Json detail = json::parse(QByteArray(
      R"({"id": 57, "resultParamVOS": [{"id": 1, "sort": 1}, {"id": 2, "sort": 2}],
          "params": [{"id": 301, "sort": 1, "type": "input"}, {"id": 302, "sort": 2, "type": "input"}]})"));
  detail["resultContent"] = format.toStdString();
  if (!split.isEmpty()) detail["resultSplit"] = split.toStdString();
  return InstructionDetailVO::fromJson(detail);
}

const QString kInOrder =
    QStringLiteral(R"([{"id": 71, "sort": 1, "type": "input"}, {"id": 72, "sort": 2, "type": "input"}])");

}  // namespace

class TestCommandTemplate : public QObject {
  Q_OBJECT
 private slots:
  void placeholders_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("found");  // "start-end:number" each, joined by " "
    QTest::newRow("digits") << "A,{0},{12}#"
                            << "2-5:0 6-10:12";
    QTest::newRow("a name is literal") << "SET,{x},{0}#"
                                       << "8-11:0";
    QTest::newRow("empty braces are literal") << "X,{},{1}"
                                              << "5-8:1";
    QTest::newRow("digits then a letter") << "X,{1a},{2}"
                                          << "7-10:2";
    QTest::newRow("inside braces") << "X,{{0}}#"
                                   << "3-6:0";
    QTest::newRow("leading zeros") << "{007}"
                                   << "0-5:7";
    QTest::newRow("beyond 64 bits") << "{99999999999999999999}"
                                    << "0-22:-1";
    QTest::newRow("unclosed") << "X,{0,{1}"
                              << "5-8:1";
    QTest::newRow("none") << "PLAIN#"
                          << "";
  }
  void placeholders() {
    QFETCH(QString, text);
    QFETCH(QString, found);
    QStringList seen;
    for (const command_template::Placeholder& p : command_template::placeholders(text))
      seen << QStringLiteral("%1-%2:%3").arg(p.start).arg(p.end).arg(p.number);
    QCOMPARE(seen.join(QLatin1Char(' ')), found);
  }

  // Greedy slots over reply formats (first match anywhere), lazy ones over command texts (the whole text, letters
  // in any case): the values are those the regular expression of the same shape finds.
  void matchesAsTheExpression_data() {
    QTest::addColumn<QString>("shape");
    QTest::addColumn<bool>("lazy");
    QTest::addColumn<QString>("text");
    QTest::newRow("reply after an echo") << "GPS:{},{}" << false << "GPS?GPS:ON,30,7";
    QTest::newRow("blank-separated, the first slot longest") << "A {} {} {}" << false << "A 1 2 3 4";
    QTest::newRow("adjacent slots") << "V{}{}" << false << "Vabc,d";
    QTest::newRow("optional separator present") << "CSQ[?]{},{}" << false << "CSQ:21,99";
    QTest::newRow("optional separator absent") << "CSQ[?]{},{}" << false << "CSQ21,99";
    QTest::newRow("a literal holding the stop") << "T{},{}:{}" << false << "Ta,b,c:d";
    QTest::newRow("no match") << "GPS:{};{}" << false << "GPS:1,2";
    QTest::newRow("empty text") << "{}" << false << "";
    QTest::newRow("second start wins") << "A:{}#" << false << "A:x,A:y#";
    QTest::newRow("blanks and commas") << "A{} {},{}" << false << "A1 2 3,4,5";
    QTest::newRow("lazy, a literal holding a line end") << "T{}\n{}" << true << "ta\nb";
    QTest::newRow("lazy, the whole text") << "T,{},{}#" << true << "t,a,b,c#";
    QTest::newRow("lazy, in any case") << "timer,{},{}#" << true << "TIMER,45,3600#";
    QTest::newRow("lazy, nothing after the last slot") << "T,{},{}" << true << "T,1,2,3";
    QTest::newRow("lazy, a line end stops a slot") << "T,{}#" << true << "T,a\nb#";
    QTest::newRow("lazy, too short") << "T,{},{}#" << true << "T,1#";
    QTest::newRow("lazy, adjacent slots") << "T,{}{}#" << true << "t,ab#";
    QTest::newRow("lazy, three adjacent slots") << "T,{}{}{},{}#" << true << "t,ab,c#";
    QTest::newRow("lazy, adjacent slots at the end") << "T,{}{}" << true << "t,ab";
  }
  void matchesAsTheExpression() {
    QFETCH(QString, shape);
    QFETCH(bool, lazy);
    QFETCH(QString, text);
    const QChar stop = lazy ? QLatin1Char('\n') : QLatin1Char(',');
    const command_template::Match found = command_template::match(patternOf(shape, lazy, lazy, stop), text);
    const QRegularExpression expression = expressionOf(shape, lazy, lazy, stop);
    QVERIFY2(expression.isValid(), qPrintable(expression.errorString()));
    const QRegularExpressionMatch expected = expression.match(text);
    QStringList groups;
    for (int g = 1; g <= expression.captureCount(); ++g) groups << expected.captured(g);
    QVERIFY2(found.outcome != command_template::Outcome::tooComplex, qPrintable(shape));
    QCOMPARE(found.outcome == command_template::Outcome::matched, expected.hasMatch());
    if (expected.hasMatch()) QCOMPARE(found.values, groups);
  }

  // Thousands of slots over a text that almost fits: the answer comes (no match, or refused as too complex),
  // never a matched guess; and the same slots over a text that fits give every value.
  void manySlots() {
    const int count = 3000;
    QString shape = QStringLiteral("S:");
    QString fitting = QStringLiteral("S:");
    for (int i = 0; i < count; ++i) {
      shape += QStringLiteral("{} ");
      fitting += QString::number(i) + QLatin1Char(' ');
    }
    const command_template::Match whole =
        command_template::match(patternOf(shape, false, false, QLatin1Char(',')), fitting);
    QCOMPARE(whole.outcome, command_template::Outcome::matched);
    QCOMPARE(whole.values.size(), count);
    QCOMPARE(whole.values.last(), QString::number(count - 1));
    const QString shortOne = fitting.chopped(2);  // one blank fewer than the shape needs
    const command_template::Match refused =
        command_template::match(patternOf(shape, false, false, QLatin1Char(',')), shortOne);
    QVERIFY2(refused.outcome != command_template::Outcome::matched, qPrintable(refused.values.join(QLatin1Char('|'))));
  }

  // A reply read by its format: the values, or why it is not read. A placeholder numbered beyond the reply's
  // parts names none of them (and must not make that many slots).
  void replyFormats_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("split");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("values");  // JSON, or "error: " and a part of the error
    QString many;
    QString fitting = QStringLiteral("S:");
    for (int i = 0; i < 3000; ++i) {
      many += QStringLiteral(" {%1}").arg(i);
      fitting += QStringLiteral(" %1").arg(i);
    }
    many.prepend(QStringLiteral("S:"));
    QTest::newRow("two values") << "GPS:{0},{1}"
                                << ""
                                << "GPS:ON,30"
                                << R"({"301":"ON","302":"30"})";
    QTest::newRow("numbered from 1: slot 0 empty") << "V:{1},{2}"
                                                   << ""
                                                   << "V:7,8"
                                                   << R"({"301":"","302":"7"})";
    QTest::newRow("the largest int") << "GPS:{0},{2147483647}"
                                     << ""
                                     << "GPS:ON,30"
                                     << "error: 2147483647";
    QTest::newRow("beyond 64 bits") << "GPS:{0},{99999999999999999999}"
                                    << ""
                                    << "GPS:ON,30"
                                    << "error: 99999999999999999999";
    QTest::newRow("beyond the parts") << "GPS:{0},{5}"
                                      << ""
                                      << "GPS:1,2"
                                      << "error: lies beyond";
    QTest::newRow("blanks: the first value longest") << "P {0} {1}"
                                                     << ""
                                                     << "P a b c"
                                                     << R"({"301":"a b","302":"c"})";
    QTest::newRow("line separator") << "L:{0},{1}"
                                    << "\\r\\n"
                                    << "L:a,b,c"
                                    << R"({"301":"a,b","302":"c"})";
    QTest::newRow("a point keeps its meaning") << "GPS.{0},{1}"
                                               << ""
                                               << "GPS:1,2"
                                               << R"({"301":"1","302":"2"})";
    QTest::newRow("composite: base up to the last opening") << "C:{0},{1}"
                                                            << ""
                                                            << "C:a(b)c(d),x"
                                                            << R"({"301":"a(b)c","302":"x"})";
    QTest::newRow("3000 placeholders") << many << "" << fitting << R"({"301":"0","302":"1"})";
    QTest::newRow("3000 placeholders, one value short")
        << many << "" << fitting.left(fitting.lastIndexOf(' ')) << "error: ";
    // Values that end at "," with a "," in the literal after them: a reply that almost fits would have every value
    // tried at every end; beyond the work its length allows it is not read.
    QString costly;
    for (int i = 0; i < 1000; ++i) costly += QStringLiteral("{%1}a").arg(i);
    QTest::newRow("a reading that would cost more than its length allows")
        << costly + ",X"
        << "" << QString(2000, QLatin1Char('a')) << "error: too complex";
  }
  void replyFormats() {
    QFETCH(QString, format);
    QFETCH(QString, split);
    QFETCH(QString, reply);
    QFETCH(QString, values);
    const config_codec::ParsedReply parsed = config_codec::parseReply(reply, replyOf(format, split), nullptr);
    if (values.startsWith(QLatin1String("error: "))) {
      QVERIFY2(parsed.error.contains(values.mid(7)), qPrintable(parsed.error.left(300)));
      return;
    }
    QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error.left(300)));
    QCOMPARE(QString::fromStdString(parsed.values.dump()), values);
  }

  // A template filled with the parameters' values and the command read back from a file: the same braces are
  // placeholders both ways and each value returns to the parameter it came from.
  void filledAndReadBack_data() {
    QTest::addColumn<QString>("templateText");
    QTest::addColumn<QString>("params");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QByteArray>("readBack");
    const QByteArray both(R"({"cmd_7_71":"5","cmd_7_72":"6"})");
    const QByteArray first(R"({"cmd_7_71":"5"})");
    QTest::newRow("two placeholders") << "SET,{0},{1}#" << kInOrder << "SET,5,6#" << both;
    QTest::newRow("a named brace is literal") << "SET,{x},{0}#" << kInOrder << "SET,{x},5#" << first;
    QTest::newRow("empty braces are literal") << "X,{0},{}#" << kInOrder << "X,5,{}#" << first;
    QTest::newRow("digits and a letter are literal") << "X,{0},{1a}#" << kInOrder << "X,5,{1a}#" << first;
    QTest::newRow("a placeholder inside braces") << "X,{{0}}#" << kInOrder << "X,{5}#" << first;
    QTest::newRow("only a placeholder") << "{0}" << kInOrder << "5" << first;
    QTest::newRow("no separators") << "A{0}B{1}" << kInOrder << "A5B6" << both;
    QTest::newRow("leading zeros") << "X,{00}#" << kInOrder << "X,5#" << first;
    QTest::newRow("numbers out of order") << "SET,{1},{0}#" << kInOrder << "SET,6,5#" << both;
    QTest::newRow("parameters listed out of sort order")
        << "SET,{0},{1}#"
        << QStringLiteral(R"([{"id": 72, "sort": 2, "type": "input"}, {"id": 71, "sort": 1, "type": "input"}])")
        << "SET,5,6#" << both;
  }
  void filledAndReadBack() {
    QFETCH(QString, templateText);
    QFETCH(QString, params);
    QFETCH(QString, sent);
    QFETCH(QByteArray, readBack);
    const InstructionDetailVO instruction = twoParameters(templateText, params);
    const config_codec::FilledCommand filled =
        config_codec::fillTemplate(templateText, instruction, Json{{"71", "5"}, {"72", "6"}}, nullptr);
    QCOMPARE(filled.text, sent);
    QVERIFY2(filled.isComplete(), qPrintable(filled.text));
    CommandConfig command;
    command.name = QStringLiteral("cmd_7");
    command.command = sent;
    command.isConfigCommand = true;
    const Json values = config_file_commands::readCommands({command}, {{1, {instruction}}}).values;
    QCOMPARE(sortedText(values), sortedText(json::parse(readBack)));
  }

  // A command read back from a file by its text: a value never runs over a line end (the rest would go out as a
  // second command), and of two placeholders side by side the first takes nothing, as the filled template's
  // regular expression read them.
  void storedTextReadBack_data() {
    QTest::addColumn<QString>("templateText");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("readBack");  // the values; {} when the command is not read
    QTest::newRow("a line end after the values") << "SET,{0},{1}#"
                                                 << "SET,5,6\nREBOOT#" << QByteArray("{}");
    QTest::newRow("a line end inside the first value") << "SET,{0},{1}#"
                                                       << "SET,5\nX,6#" << QByteArray("{}");
    QTest::newRow("a carriage return and line end") << "SET,{0}#"
                                                    << "SET,5\r\n#" << QByteArray("{}");
    QTest::newRow("adjacent placeholders") << "X,{0}{1}#"
                                           << "X,56#" << QByteArray(R"({"cmd_7_71":"","cmd_7_72":"56"})");
    QTest::newRow("adjacent placeholders at the end") << "X,{0}{1}"
                                                      << "X,56" << QByteArray(R"({"cmd_7_71":"","cmd_7_72":"56"})");
  }
  void storedTextReadBack() {
    QFETCH(QString, templateText);
    QFETCH(QString, command);
    QFETCH(QByteArray, readBack);
    const InstructionDetailVO instruction = twoParameters(templateText, kInOrder);
    CommandConfig stored;
    stored.name = QStringLiteral("cmd_7");
    stored.command = command;
    stored.isConfigCommand = true;
    const config_file_commands::FileValues read = config_file_commands::readCommands({stored}, {{1, {instruction}}});
    QCOMPARE(sortedText(read.values), sortedText(json::parse(readBack)));
    QCOMPARE(read.unshown.size(), readBack == "{}" ? 1 : 0);
  }

  // Of two instructions with one id (two types listing it), a command named by that id is read as the first one
  // found, in the order of the types.
  void instructionsSharingAnId_data() {
    QTest::addColumn<bool>("shortFirst");  // the instruction of one parameter is in the first type
    QTest::addColumn<QByteArray>("readBack");
    QTest::newRow("one parameter first") << true << QByteArray(R"({"cmd_7_71":"5"})");
    QTest::newRow("two parameters first") << false << QByteArray(R"({"cmd_7_81":"5","cmd_7_82":""})");
  }
  void instructionsSharingAnId() {
    QFETCH(bool, shortFirst);
    QFETCH(QByteArray, readBack);
    const InstructionDetailVO one =
        twoParameters(QStringLiteral("SET,{0}#"), QStringLiteral(R"([{"id": 71, "sort": 1, "type": "input"}])"));
    const InstructionDetailVO two = twoParameters(
        QStringLiteral("SET,{0},{1}#"),
        QStringLiteral(R"([{"id": 81, "sort": 1, "type": "input"}, {"id": 82, "sort": 2, "type": "input"}])"));
    CommandConfig stored;
    stored.name = QStringLiteral("cmd_7");
    stored.command = QStringLiteral("SET,5#");
    stored.isConfigCommand = true;
    const config_file_commands::InstructionsByType types = {{1, {shortFirst ? one : two}},
                                                            {2, {shortFirst ? two : one}}};
    const config_file_commands::FileValues read = config_file_commands::readCommands({stored}, types);
    QCOMPARE(sortedText(read.values), sortedText(json::parse(readBack)));
    QVERIFY(read.unshown.isEmpty());
  }

  // A command written with its command word in lower case is read into the instruction of that word, by its text
  // alone (stored under another name).
  void lowerCaseCommandWord() {
    const InstructionDetailVO timer = twoParameters(QStringLiteral("TIMER,{0},{1}#"), kInOrder);
    CommandConfig command;
    command.name = QStringLiteral("my timer");
    command.command = QStringLiteral("timer,45,3600#");
    command.isConfigCommand = true;
    const config_file_commands::FileValues read = config_file_commands::readCommands({command}, {{1, {timer}}});
    QCOMPARE(QString::fromStdString(read.values.dump()), QStringLiteral(R"({"cmd_7_71":"45","cmd_7_72":"3600"})"));
    QVERIFY(read.unshown.isEmpty());
  }
};

KORVANE_TEST_MAIN(TestCommandTemplate)
#include "test_command_template.moc"
