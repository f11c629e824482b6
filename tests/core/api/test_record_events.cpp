/*
 * Checks that record_events::read, which builds an API record straight from JSON text, agrees with
 * the route through json::parse and T::fromJson. Each data row names a record type, gives a text
 * and says whether the event reader should take it. A text it takes must yield an equal record on
 * both routes, and a text it declines is checked only for having been declined. Accepted rows come
 * first, built from server fixtures, a generated catalogue and short literals, followed by the
 * rows expected to be declined.
 */
#include <QFile>

#include "core/api/models/record_events.h"
#include "support/harness.h"

namespace {

Json eventFixture(const char* name) {
  QFile file(testsupport::sourcePath(QStringLiteral("tests/fixtures/server/") + QLatin1String(name)));
  file.open(QIODevice::ReadOnly);
  return json::parse(file.readAll());
}

// Wraps a bare payload in the code, msg and data envelope, since the fixtures hold only what goes
// under data.
QByteArray answer(const Json& data) {
  return QByteArray::fromStdString(Json{{"code", 0}, {"msg", "success"}, {"data", data}}.dump());
}

// A catalogue whose short texts come again and again, more of them than a reader keeps (so texts also meet in the
// same kept place), beside long, empty and non-ASCII texts, with lists of none to four elements.
Json repeatedTexts() {
  Json data = Json::array();
  for (int i = 0; i < 200; ++i) {
    Json params = Json::array();
    for (int p = 0; p < i % 5; ++p) {
      Json items = Json::array();
      for (int k = 0; k < p; ++k) {
        // With i = 4, the lists for p = 1, 2 and 3 all begin with "choice 28", so a text returns
        // within one instruction. The values are 0, 20 or 40 characters long, as k is at most 2.
        items.push_back({{"name", "choice " + std::to_string((i * 7 + k) % 600)}, {"value", std::string(k * 20, 'v')}});
      }
      params.push_back(
          {{"name", "param " + std::to_string(p)}, {"unit", i % 2 ? "s" : "\u00b5s"}, {"paramItemVO", items}});
    }
    data.push_back({{"name", "instruction " + std::to_string(i % 300)}, {"typeName", ""}, {"params", params}});
  }
  return data;
}

// Whether the event reader takes text, and then whether its record is the one fromJson reads from the parsed text.
template <typename T>
bool sameAsTree(const QByteArray& text, bool* taken) {
  const std::optional<T> streamed = record_events::read<T>(text);
  *taken = streamed.has_value();
  // A declined text is no mismatch, so this returns true and leaves the caller to judge the
  // refusal through taken.
  if (!streamed) return true;
  const Json parsed = json::parse(text);
  // The discarded check comes first, so a text that the event reader takes but the parser rejects
  // counts as a failure and never reaches fromJson.
  return !parsed.is_discarded() && *streamed == T::fromJson(parsed);
}

// Test rows carry values and not types, so the record's name selects the template here. An unknown
// name returns false, which makes a misspelt row fail.
bool sameAsTree(const QString& record, const QByteArray& text, bool* taken) {
  if (record == "InstructionDetailResponse") return sameAsTree<InstructionDetailResponse>(text, taken);
  if (record == "InstructionTypeListResponse") return sameAsTree<InstructionTypeListResponse>(text, taken);
  if (record == "ModelStatusListResponse") return sameAsTree<ModelStatusListResponse>(text, taken);
  if (record == "ModelListResponse") return sameAsTree<ModelListResponse>(text, taken);
  if (record == "ModelResponse") return sameAsTree<ModelResponse>(text, taken);
  return false;
}

}  // namespace

class TestRecordEvents : public QObject {
  Q_OBJECT
 private slots:
  void readsAsTheTree_data();
  void readsAsTheTree();
};

void TestRecordEvents::readsAsTheTree_data() {
  QTest::addColumn<QString>("record");
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<bool>("taken");  // false: the caller reads it the ordinary way

  QTest::newRow("the catalogue") << "InstructionDetailResponse" << answer(eventFixture("instructions.json")["QS600"])
                                 << true;
  QTest::newRow("instruction types") << "InstructionTypeListResponse" << answer(eventFixture("instruction_types.json"))
                                     << true;
  QTest::newRow("status items") << "ModelStatusListResponse" << answer(eventFixture("status.json")["QS600"]) << true;
  QTest::newRow("models") << "ModelListResponse" << answer(eventFixture("models.json")) << true;
  QTest::newRow("one model") << "ModelResponse" << answer(eventFixture("models.json")[0]) << true;
  QTest::newRow("many short texts read again, long and empty texts, lists of every length")
      << "InstructionDetailResponse" << answer(repeatedTexts()) << true;
  QTest::newRow("nulls and absent lists stay null")
      << "InstructionDetailResponse"
      << QByteArray(R"({"data":[{"id":null,"params":null},{"params":[{"paramItemVO":null,"dataRangeVO":[]}]}],)"
                    R"("code":null})")
      << true;
  QTest::newRow("null data is an empty list")
      << "ModelListResponse" << QByteArray(R"({"data":null,"msg":"m"})") << true;
  QTest::newRow("unknown keys of any shape")
      << "InstructionTypeListResponse"
      << QByteArray(R"({"x":{"a":[1,{"b":[[]]}],"c":true},"data":[{"id":3,"y":[1.5,null,"s"],"z":false}],)"
                    R"("w":2.5})")
      << true;
  QTest::newRow("sort absent reads -1") << "InstructionTypeListResponse" << QByteArray(R"({"data":[{"id":1}]})")
                                        << true;
  // The raw literal passes the escapes on undecoded, including a surrogate pair that forms one
  // character. The sort value is 2^64 - 1, beyond the signed 64-bit range, and both routes must
  // turn it into the same number.
  QTest::newRow("escapes and large numbers")
      << "ModelStatusListResponse"
      << QByteArray(R"({"data":[{"id":"\u00e9\ud83d\ude00\n","sort":18446744073709551615,"enable":-9}]})") << true;
  // From here on the rows expect a refusal. Most are valid JSON of a shape that the event reader
  // leaves to the ordinary route.
  QTest::newRow("a text where an integer goes")
      << "InstructionDetailResponse" << QByteArray(R"({"data":[{"id":"1"}]})") << false;
  QTest::newRow("a fraction where an integer goes")
      << "InstructionTypeListResponse" << QByteArray(R"({"code":1.5})") << false;
  QTest::newRow("a repeated key") << "InstructionTypeListResponse" << QByteArray(R"({"code":1,"code":2})") << false;
  QTest::newRow("a model without deviceTypeId") << "ModelListResponse" << QByteArray(R"({"data":[{"id":1}]})") << false;
  QTest::newRow("deviceTypeId null") << "ModelListResponse" << QByteArray(R"({"data":[{"deviceTypeId":null}]})")
                                     << false;
  // The first element is a valid number, so the refusal has to come after part of the list has
  // been read.
  QTest::newRow("a text among the device types")
      << "ModelListResponse" << QByteArray(R"({"data":[{"deviceTypeId":[1,"2"]}]})") << false;
  QTest::newRow("a model answer without data") << "ModelResponse" << QByteArray(R"({"code":0})") << false;
  QTest::newRow("data that is an object")
      << "ModelListResponse" << QByteArray(R"({"data":{"deviceTypeId":[1]}})") << false;
  QTest::newRow("an element that is not an object")
      << "InstructionDetailResponse" << QByteArray(R"({"data":[{"id":1},null]})") << false;
  QTest::newRow("a list of lists") << "InstructionDetailResponse" << QByteArray(R"({"data":[[]]})") << false;
  QTest::newRow("an answer that is a list") << "InstructionDetailResponse" << QByteArray("[]") << false;
  // The closing brace of the outer object is missing, so the text fails only at its very end,
  // after a complete data list.
  QTest::newRow("a syntax error") << "InstructionDetailResponse" << QByteArray(R"({"data":[{"id":1}])") << false;
  QTest::newRow("text after the answer") << "InstructionDetailResponse" << QByteArray(R"({"data":[]} {})") << false;
  // The 200 arrays sit inside the outer object, 201 levels in all. Depth counts even under a key
  // that the record does not use.
  QTest::newRow("nested past the JSON limit in an unknown key")
      << "InstructionDetailResponse" << QByteArray("{\"x\":" + QByteArray(200, '[') + QByteArray(200, ']') + "}")
      << false;
}

void TestRecordEvents::readsAsTheTree() {
  QFETCH(QString, record);
  QFETCH(QByteArray, text);
  QFETCH(bool, taken);
  bool wasTaken = false;
  QVERIFY(sameAsTree(record, text, &wasTaken));
  // Needed beside the check above, because a reader that declined every text would pass that one.
  QCOMPARE(wasTaken, taken);
}

// The Q_OBJECT class is declared in this source file, so its moc output has to be included after
// it.
KORVANE_TEST_MAIN(TestRecordEvents)
#include "test_record_events.moc"
