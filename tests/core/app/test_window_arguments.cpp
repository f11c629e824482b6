/*
 * Checks the text form that carries a window's arguments, in both directions. One case is driven
 * by a table: each row's JSON goes through fromArguments, and either the parsed window kind and
 * its toString or the error text is compared. The other case builds argument objects directly and
 * compares the exact JSON they write, so key order and explicit nulls are part of what is fixed
 * here.
 */
#include "core/app/window_arguments.h"
#include "support/harness.h"

class TestWindowArguments : public QObject {
  Q_OBJECT
 private slots:
  void readsArgumentText_data();
  void readsArgumentText();
  void writesArgumentText();
};

void TestWindowArguments::readsArgumentText_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("businessId");  // "" when reading fails
  QTest::addColumn<QString>("textForm");    // or the error, when reading fails

  // Empty text is valid input and stands for the main window. Naming "main" in JSON is refused in
  // the next row, although MainWindowArguments writes exactly that text.
  QTest::newRow("empty: main") << ""
                               << "main"
                               << "WindowArguments(businessId: main, data: {})";
  QTest::newRow("main by name") << R"({"businessId":"main"})"
                                << ""
                                << "Unknown businessId: main";
  QTest::newRow("no id") << "{}"
                         << ""
                         << "Unknown businessId: ";
  // A null id reads like an absent one: both are reported as an empty id, with nothing after the
  // colon.
  QTest::newRow("null id") << R"({"businessId":null})"
                           << ""
                           << "Unknown businessId: ";
  QTest::newRow("sub") << R"({"businessId":"sub"})"
                       << "sub"
                       << "WindowArguments(businessId: sub, data: {})";
  // Fields absent from the text, or null in it, print as nothing once read. An object built with
  // std::nullopt prints them as "null" instead, as writesArgumentText shows.
  QTest::newRow("calculation, nothing else")
      << R"({"businessId":"calculation"})"
      << "calculation"
      << "WindowArguments(businessId: calculation, data: {language: , title: , recordText: })";
  QTest::newRow("calculation, all")
      << R"({"businessId":"calculation","language":"en","title":"T","recordText":null})"
      << "calculation"
      << "WindowArguments(businessId: calculation, data: {language: en, title: T, recordText: })";
  QTest::newRow("record zh") << R"({"businessId":"record","language":"zh"})"
                             << "record"
                             << "WindowArguments(businessId: record, data: {language: zh})";
  QTest::newRow("not an object") << "[1,2]"
                                 << ""
                                 << "type 'array' is not a subtype of type 'Map<String, dynamic>'";
  QTest::newRow("language not text") << R"({"businessId":"record","language":5})"
                                     << ""
                                     << "type 'number' is not a subtype of type 'String?' for \"language\"";
}

void TestWindowArguments::readsArgumentText() {
  QFETCH(QString, text);
  QFETCH(QString, businessId);
  QFETCH(QString, textForm);
  QString error;
  const auto arguments = WindowArguments::fromArguments(text, &error);
  // The empty businessId column selects the failure branch, where textForm holds the expected
  // error.
  if (businessId.isEmpty()) {
    QVERIFY(!arguments);
    QCOMPARE(error, textForm);
  } else {
    // QVERIFY2 leaves the function on failure, so the dereferences below run only on a parsed
    // value.
    QVERIFY2(arguments, qPrintable(error));
    QCOMPARE(arguments->businessId(), businessId);
    QCOMPARE(arguments->toString(), textForm);
  }
}

void TestWindowArguments::writesArgumentText() {
  const CalculationWindowArguments calculation(QStringLiteral("en"), std::nullopt, std::nullopt);
  QCOMPARE(calculation.toArguments(),
           QStringLiteral(R"({"businessId":"calculation","language":"en","title":null,"recordText":null})"));
  QCOMPARE(
      calculation.toString(),
      QStringLiteral("WindowArguments(businessId: calculation, data: {language: en, title: null, recordText: null})"));
  QCOMPARE(RecordWindowArguments(QStringLiteral("zh")).toArguments(),
           QStringLiteral(R"({"businessId":"record","language":"zh"})"));
  QCOMPARE(MainWindowArguments().toArguments(), QStringLiteral(R"({"businessId":"main"})"));

  QString error;
  // Text that is no JSON must give no value and some error; the wording is left open.
  QVERIFY(!WindowArguments::fromArguments(QStringLiteral("not json"), &error));
  QVERIFY(!error.isEmpty());
}

KORVANE_TEST_MAIN(TestWindowArguments)
#include "test_window_arguments.moc"
