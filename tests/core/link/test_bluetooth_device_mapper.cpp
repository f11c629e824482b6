/*
 * Checks how advertised Bluetooth names become model codes, how protocol numbers become UUID
 * triples, and how JSON kept in the preferences changes the built-in tables. The tests that
 * involve stored data write the text into the shared Preferences first, then build a mapper of
 * their own and read the merged result back. That order matters, since nothing here asks a mapper
 * to load again. Preferences is the state the tests share, so both keys are removed between runs.
 * The prefix and protocol tests store nothing and go through the class itself or its shared
 * instance.
 */
#include "core/app/preferences.h"
#include "core/link/bluetooth_device_mapper.h"
#include "support/harness.h"

class TestBluetoothDeviceMapper : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test runs this after each test function and after each data row, also when a check failed.
  // Rows with a null stored text write nothing, so a value left by an earlier row would be loaded
  // in its place.
  void cleanup() {
    Preferences::instance().remove(QStringLiteral("bluetooth_device_name_map"));
    Preferences::instance().remove(QStringLiteral("bluetooth_device_service_map"));
  }

  // The code comes from the part of the name before the separator. K71-123456 gives K71, which the
  // built-in table turns into TX418N, while TX950 has no entry and is returned as it is. The last
  // two rows show that unusable stored text leaves the built-in names working.
  void modelCodes_data() {
    QTest::addColumn<QString>("stored");  // "bluetooth_device_name_map", null: none
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code");
    QTest::newRow("built in, dash") << QString() << "K71-123456"
                                    << "TX418N";
    QTest::newRow("built in, underscore") << QString() << "MB726_00AB"
                                          << "MB726 Pro";
    QTest::newRow("no mapping") << QString() << "TX950-0001"
                                << "TX950";
    QTest::newRow("no separator") << QString() << "ABC"
                                  << "ABC";
    QTest::newRow("mapped, no separator") << QString() << "R839K"
                                          << "TX950";
    QTest::newRow("case matters") << QString() << "k71-1"
                                  << "k71";
    QTest::newRow("stored replaces") << R"({"K71":"TX950"})"
                                     << "K71-1"
                                     << "TX950";
    // A number is accepted as a mapped value and comes back as its text, so 5 reads as "5".
    QTest::newRow("stored number") << R"({"Q9":5})"
                                   << "Q9_1"
                                   << "5";
    QTest::newRow("stored adds") << R"({"ZX1":"TX100"})"
                                 << "ZX1-9"
                                 << "TX100";
    QTest::newRow("not an object") << R"(["K71","TX950"])"
                                   << "K71-1"
                                   << "TX418N";
    QTest::newRow("not JSON") << "{broken"
                              << "K71-1"
                              << "TX418N";
  }
  void modelCodes() {
    QFETCH(QString, stored);
    QFETCH(QString, name);
    QFETCH(QString, code);
    // isNull tells "store nothing" apart from storing a text, and the write comes before the
    // mapper is constructed.
    if (!stored.isNull()) Preferences::instance().setString(QStringLiteral("bluetooth_device_name_map"), stored);
    const BluetoothDeviceMapper mapper(Preferences::instance());
    QCOMPARE(mapper.getActualModelCode(name), code);
  }

  void advertisedPrefixes_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("dash") << "K71-123456"
                          << "K71";
    QTest::newRow("underscore") << "MB726_00AB"
                                << "MB726";
    // Either separator can end the prefix and the earliest one counts: A_B-C is cut at the
    // underscore to A, not at the dash to A_B.
    QTest::newRow("first separator wins") << "A_B-C"
                                          << "A";
    QTest::newRow("none") << "Unknown Device"
                          << "Unknown Device";
    // A separator in first place leaves an empty prefix; the whole name is returned only when it
    // has no separator.
    QTest::newRow("leading separator") << "-K71"
                                       << "";
    QTest::newRow("empty") << ""
                           << "";
  }
  void advertisedPrefixes() {
    QFETCH(QString, name);
    QFETCH(QString, prefix);
    QCOMPARE(BluetoothDeviceMapper::advertisedPrefix(name), prefix);
  }

  void protocolTriples_data() {
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QStringList>("triple");
    // This triple is expected for protocol 1 and also for the values outside 1 to 3 tried here (0,
    // 4 and -1), so an unknown number still yields a usable config.
    const QStringList v1{"fe43", "36f6", "36f5"};
    QTest::newRow("0") << 0 << v1;
    QTest::newRow("1") << 1 << v1;
    QTest::newRow("2") << 2 << QStringList{"fee0", "36f6", "36f5"};
    QTest::newRow("3") << 3 << QStringList{"fee6", "feb6", "feb5"};
    QTest::newRow("4") << 4 << v1;
    QTest::newRow("-1") << -1 << v1;
  }
  void protocolTriples() {
    QFETCH(int, protocol);
    QFETCH(QStringList, triple);
    testsupport::DiagCapture log;
    const DeviceBluetoothConfig c = BluetoothDeviceMapper::instance().getDeviceConfigFromProtocol(protocol);
    // The extra parentheses keep the commas inside the braces from being read as further macro
    // arguments.
    QCOMPARE((QStringList{c.serviceUuid, c.notifyCharacteristicUuid, c.writeCharacteristicUuid}), triple);
    QVERIFY(log.contains(QStringLiteral("Using bluetooth protocol: BluetoothProtocol.iotV")));
  }

  // Keys are compared as an ordered list. A replaced entry keeps its place, so TX418 stays first
  // with its service now fee0, and a new key such as NEW1 goes to the end.
  void serviceMapMerge_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("fee0Key");  // a key whose service must be fee0 afterwards
    QTest::addColumn<bool>("loaded");
    const QStringList builtIn{"TX418", "MB726P", "DEFAULT", "TX950", "TX287P", "IOTv1"};
    QTest::newRow("none") << QString() << builtIn << "TX287P" << true;
    QTest::newRow("replace and add")
        << R"({"TX418":{"serviceUuid":"fee0","notifyCharacteristicUuid":"36f6","writeCharacteristicUuid":"36f5"},"NEW1":{"serviceUuid":"fee0","notifyCharacteristicUuid":"36f6","writeCharacteristicUuid":"36f5","additionalCharacteristics":null}})"
        << builtIn + QStringList{"NEW1"} << "TX418" << true;
    // NEW2 lacks writeCharacteristicUuid. NEW1, merged before it, stays; NEW3 is valid but comes
    // later and is not reached. The merge is therefore not all or nothing, and the failure message
    // is logged instead of the loaded one.
    QTest::newRow("stops at a broken member")
        << R"({"NEW1":{"serviceUuid":"fee0","notifyCharacteristicUuid":"36f6","writeCharacteristicUuid":"36f5"},"NEW2":{"serviceUuid":"fee0","notifyCharacteristicUuid":"36f6"},"NEW3":{"serviceUuid":"fee0","notifyCharacteristicUuid":"36f6","writeCharacteristicUuid":"36f5"}})"
        << builtIn + QStringList{"NEW1"} << "NEW1" << false;
  }
  void serviceMapMerge() {
    QFETCH(QString, stored);
    QFETCH(QStringList, keys);
    QFETCH(QString, fee0Key);
    QFETCH(bool, loaded);
    if (!stored.isNull()) Preferences::instance().setString(QStringLiteral("bluetooth_device_service_map"), stored);
    // Capture starts before the mapper is built so that messages from loading are in it.
    testsupport::DiagCapture log;
    const BluetoothDeviceMapper mapper(Preferences::instance());
    QStringList actual;
    for (const auto& [key, config] : mapper.getAllServiceConfigs()) {
      actual << key;
      // This check is skipped if the key is absent; the list comparison after the loop catches
      // that case.
      if (key == fee0Key) QCOMPARE(config.serviceUuid, QStringLiteral("fee0"));
    }
    QCOMPARE(actual, keys);
    QCOMPARE(log.contains(QStringLiteral("Bluetooth device mapping loaded")), loaded);
    QCOMPARE(log.contains(QStringLiteral("Failed to load Bluetooth device mapping: ")), !loaded);
  }

  // A broken name map stops the load before the service map is merged.
  void brokenNameMapLeavesServiceMapUnmerged() {
    // 7 is valid JSON but not an object, so it is the shape that is refused, not the syntax.
    Preferences::instance().setString(QStringLiteral("bluetooth_device_name_map"), QStringLiteral("7"));
    Preferences::instance().setString(
        QStringLiteral("bluetooth_device_service_map"),
        QStringLiteral(
            R"({"NEW1":{"serviceUuid":"fee0","notifyCharacteristicUuid":"36f6","writeCharacteristicUuid":"36f5"}})"));
    const BluetoothDeviceMapper mapper(Preferences::instance());
    // Six is the number of built-in service entries. Merging NEW1 would make seven, and
    // serviceMapMerge shows that this same entry is accepted when the name map is intact.
    QCOMPARE(mapper.getAllServiceConfigs().size(), size_t(6));
  }

  void copiesAndLookups() {
    const BluetoothDeviceMapper mapper(Preferences::instance());
    BluetoothDeviceMapper::NameMap names = mapper.getDeviceNameMap();
    QCOMPARE(names.size(), size_t(4));
    // Emptying the local map must leave the mapper's own four names in place.
    names.clear();
    QCOMPARE(mapper.getDeviceNameMap().size(), size_t(4));
    // The lookup takes the advertised prefix with exact letter case. TX418N fails because it is a
    // code that K71 maps to, not a key.
    QVERIFY(mapper.hasMapping(QStringLiteral("MB726")));
    QVERIFY(!mapper.hasMapping(QStringLiteral("mb726")));
    QVERIFY(!mapper.hasMapping(QStringLiteral("TX418N")));
  }

  void configJson() {
    // Parsing and dumping must give back the same text, so field order and the nested
    // additionalCharacteristics object both have to survive the round trip.
    const auto parsed = DeviceBluetoothConfig::fromJson(json::parse(QStringLiteral(
        R"({"serviceUuid":"fee6","notifyCharacteristicUuid":"feb6","writeCharacteristicUuid":"feb5","additionalCharacteristics":{"read":"feb7"}})")));
    QVERIFY(parsed);
    QCOMPARE(
        json::dump(parsed->toJson()),
        QStringLiteral(
            R"({"serviceUuid":"fee6","notifyCharacteristicUuid":"feb6","writeCharacteristicUuid":"feb5","additionalCharacteristics":{"read":"feb7"}})"));
    QString error;
    // Only the notify field has the wrong type, so the error must name it. Unlike the name map,
    // which turns 5 into "5", a config refuses a number where a UUID string belongs.
    QVERIFY(!DeviceBluetoothConfig::fromJson(
        json::parse(
            QStringLiteral(R"({"serviceUuid":"fee6","notifyCharacteristicUuid":1,"writeCharacteristicUuid":"feb5"})")),
        &error));
    QVERIFY(error.contains(QLatin1String("notifyCharacteristicUuid")));
  }
};

// The .moc include that follows is needed because a Q_OBJECT class is declared in a source file
// rather than a header.
KORVANE_TEST_MAIN(TestBluetoothDeviceMapper)
#include "test_bluetooth_device_mapper.moc"
