#include <QDir>
#include <QFile>

#include "core/util/json.h"
#include "core/util/json_member.h"
#include "support/harness.h"
#include "support/test_files.h"

Q_DECLARE_METATYPE(json::ParseFailure)

namespace {
// A size line of /proc/self/status ("VmRSS", "VmHWM") in bytes.
qint64 statusBytes(const QByteArray& field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(field + ':'))
      return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
  }
  return -1;
}
}  // namespace

class TestJsonReader : public QObject {
  Q_OBJECT
 private slots:
  // Texts at and beyond each limit: within, the value is built; beyond, a clear error and nothing built (no
  // stack overflow for depth, no minutes of key searches for width).
  void limits_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<json::ParseFailure>("failure");
    QTest::addColumn<QString>("error");
    using F = json::ParseFailure;
    QTest::newRow("128 levels") << testsupport::deepJson(127) << F::none << QString();
    QTest::newRow("129 levels") << testsupport::deepJson(128) << F::limit << "JSON nested deeper than 128 levels";
    QTest::newRow("100,000 levels, then another key")
        << testsupport::deepJson(100000) << F::limit << "JSON nested deeper than 128 levels";
    QTest::newRow("20,000 keys") << testsupport::wideJson(20000) << F::none << QString();
    QTest::newRow("20,001 keys") << testsupport::wideJson(20001) << F::limit << "JSON object with more than 20000 keys";
    QTest::newRow("300,000 keys") << testsupport::wideJson(300000) << F::limit
                                  << "JSON object with more than 20000 keys";
    QTest::newRow("16 MiB") << testsupport::hugeJson(json::kMaxBytes - 100) << F::none << QString();
    QTest::newRow("beyond 16 MiB") << testsupport::hugeJson(json::kMaxBytes) << F::limit
                                   << "JSON text larger than 16777216 bytes";
    // Values are counted on the bytes: the list counts, keys do not, and a text's quotes, brackets and colons
    // are no structure.
    QTest::newRow("a million values") << testsupport::listJson(999999, "0") << F::none << QString();
    QTest::newRow("a million and one values")
        << testsupport::listJson(1000000, "0") << F::tooMany << "JSON text with more than 1000000 values";
    QTest::newRow("keys are no values") << testsupport::listJson(499999, "{\"k\\\":[\":\"]\\\"{,:\"}") << F::none
                                        << QString();
    QTest::newRow("a million and one values in objects")
        << testsupport::listJson(500000, R"({"k":[]})") << F::tooMany << "JSON text with more than 1000000 values";
    QTest::newRow("cut short") << QByteArray("{\"a\": [1, 2") << F::syntax
                               << "[json.exception.parse_error.101] parse error at line 1, column 12: syntax error "
                                  "while parsing array - unexpected end of input; expected ']'";
    QTest::newRow("trailing text") << QByteArray("{} x") << F::syntax
                                   << "[json.exception.parse_error.101] parse error at line 1, column 4: syntax error "
                                      "while parsing value - invalid literal; last read: '{} x'; expected end of input";
    QTest::newRow("empty") << QByteArray() << F::syntax
                           << "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while "
                              "parsing value - unexpected end of input; expected '[', '{', or a literal";
  }

  void limits() {
    QFETCH(QByteArray, text);
    QFETCH(json::ParseFailure, failure);
    QFETCH(QString, error);
    QString why;
    json::ParseFailure kind = json::ParseFailure::syntax;
    const Json value = json::parse(text, &why, &kind);
    QCOMPARE(kind, failure);
    QVERIFY2(why.startsWith(error), qPrintable(why));
    QCOMPARE(value.is_discarded(), failure != json::ParseFailure::none);
    if (failure == json::ParseFailure::none) QVERIFY(value == Json::parse(text.constData()));
    // Reading only one member checks the whole text alike: the limits hold in the parts it skips.
    QString keptWhy;
    const Json kept = json::parseKeeping(text, "meta", &keptWhy);
    QCOMPARE(kept.is_discarded(), failure != json::ParseFailure::none);
    QCOMPARE(keptWhy, failure == json::ParseFailure::none ? QString() : why);
  }

  // A text of more values than the reader takes is refused before anything is built of it: its peak memory stays
  // below its own size (16 MB of such values built a tree of 470 to 918 MB). Linux tells the peak of resident
  // memory and resets it on request.
  void refusedValuesBuildNothing_data() {
    QTest::addColumn<QByteArray>("element");
    QTest::newRow("numbers") << QByteArray("0");
    QTest::newRow("empty texts") << QByteArray("\"\"");
    QTest::newRow("empty lists") << QByteArray("[]");
    QTest::newRow("null") << QByteArray("null");
  }
  void refusedValuesBuildNothing() {
    QFETCH(QByteArray, element);
    const QByteArray text = testsupport::listJson((json::kMaxBytes - 2) / (element.size() + 1), element);
    QVERIFY(text.size() <= json::kMaxBytes);
    QFile peak(QStringLiteral("/proc/self/clear_refs"));
    if (!peak.open(QIODevice::WriteOnly) || peak.write("5") != 1) QSKIP("the system does not reset the peak memory");
    peak.close();
    const qint64 before = statusBytes("VmRSS");
    QString why;
    json::ParseFailure kind = json::ParseFailure::none;
    const Json value = json::parse(text, &why, &kind);
    const qint64 grown = statusBytes("VmHWM") - before;
    QVERIFY(value.is_discarded());
    QCOMPARE(kind, json::ParseFailure::tooMany);
    QCOMPARE(why, QStringLiteral("JSON text with more than 1000000 values"));
    QVERIFY2(grown < text.size(),
             qPrintable(QStringLiteral("%1 bytes more for %2 of text").arg(grown).arg(text.size())));
  }

  void keepingOneMember_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("kept");  // compact text; "discarded" for a failure
    QTest::newRow("meta and commands")
        << QByteArray(R"({"commands": [{"name": "a", "meta": 1}, [{"meta": 2}]], "meta": {"name": "n", "x": [1]},
                         "tail": {"meta": 3}})")
        << R"({"meta":{"name":"n","x":[1]}})";
    QTest::newRow("meta repeated") << QByteArray(R"({"meta": 1, "b": 2, "meta": {"c": 3}})") << R"({"meta":{"c":3}})";
    QTest::newRow("no meta") << QByteArray(R"({"a": {"meta": 1}})") << "{}";
    QTest::newRow("top-level list") << QByteArray(R"([{"meta": 1}, 2, [3]])") << "[]";
    QTest::newRow("top-level number") << QByteArray("5") << "5";
    QTest::newRow("broken after meta") << QByteArray(R"({"meta": {}, "commands": [1, 2)") << "discarded";
    QTest::newRow("broken in a skipped value") << QByteArray(R"({"commands": [1 2], "meta": {}})") << "discarded";
  }
  void keepingOneMember() {
    QFETCH(QByteArray, text);
    QFETCH(QString, kept);
    const Json value = json::parseKeeping(text, "meta");
    QCOMPARE(value.is_discarded() ? QStringLiteral("discarded") : json::dump(value), kept);
  }

  // A repeated key keeps its first place and takes the last value, as the ordered map's own insertion does, in
  // small objects and in wide ones alike.
  void repeatedKeys() {
    QCOMPARE(json::dump(json::parse(QByteArray(R"({"a": 1, "b": {"c": 2, "c": 3}, "a": [4]})"))),
             QStringLiteral(R"({"a":[4],"b":{"c":3}})"));
    QByteArray wide = testsupport::wideJson(40);
    wide.chop(1);
    wide += R"(,"k3":"last","k39":null})";
    const Json value = json::parse(wide);
    QCOMPARE(value.size(), size_t(40));
    QCOMPARE(value["k3"].get<std::string>(), std::string("last"));
    QCOMPARE(std::next(value.begin(), 3).key(), std::string("k3"));
    QVERIFY(value.back().is_null());
    QVERIFY(Json::parse(wide.constData()) == value);
  }

  // Only a regular file within the size limit is opened: a FIFO would block the reader for ever.
  void onlyRegularFilesAreRead_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");
    QTest::newRow("FIFO") << "fifo"
                          << "not a regular file: ";
    QTest::newRow("folder") << "folder"
                            << "not a regular file: ";
    QTest::newRow("a link to a device") << "device"
                                        << "not a regular file: ";
    QTest::newRow("beyond 16 MiB") << "large"
                                   << "larger than 16777216 bytes (16777217 bytes): ";
    QTest::newRow("missing") << "missing"
                             << "No such file or directory: ";
    QTest::newRow("a regular file") << "regular" << QString();
  }

  void onlyRegularFilesAreRead() {
    QFETCH(QString, kind);
    QFETCH(QString, error);
    const QString path = QDir::current().filePath(QStringLiteral("read-") + kind + QStringLiteral(".json"));
    if (kind == QLatin1String("fifo")) testsupport::makeFifo(path);
    if (kind == QLatin1String("folder")) QVERIFY(QDir().mkpath(path));
    if (kind == QLatin1String("device")) QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));
    if (kind == QLatin1String("regular")) testsupport::writeFile(path, "[1]");
    if (kind == QLatin1String("large")) {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      QVERIFY(file.resize(json::kMaxBytes + 1));
    }
    testsupport::HangGuard guard;
    QString why;
    const Json value = json::readFile(path, &why);
    if (error.isEmpty()) {
      QCOMPARE(json::dump(value), QStringLiteral("[1]"));
    } else {
      QVERIFY(value.is_discarded());
      QCOMPARE(why, error + path);
    }
  }
};

KORVANE_TEST_MAIN(TestJsonReader)
#include "test_json_reader.moc"
