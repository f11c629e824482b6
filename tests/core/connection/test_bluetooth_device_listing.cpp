/*
 * Checks which scanned Bluetooth names BluetoothDeviceListing keeps and which model code
 * BluetoothDeviceMapper gives for them. Each table row supplies a stored name map, the mode, an
 * optional configuration file and the scan. The test writes the preference first, then builds the
 * mapper and the current-device provider on it, and compares the listed names and codes with the
 * row. Preferences is shared between rows, so the stored map is removed after each one.
 */
#include "core/app/preferences.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/connection/bluetooth_device_listing.h"
#include "core/link/bluetooth_device_mapper.h"
#include "support/harness.h"

class TestBluetoothDeviceListing : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test runs this after every data row, so a map stored by one row cannot make prefixes known
  // in the next.
  void cleanup() { Preferences::instance().remove(QStringLiteral("bluetooth_device_name_map")); }

  void listing_data() {
    QTest::addColumn<QString>("stored");  // "bluetooth_device_name_map", null: none
    QTest::addColumn<bool>("configMode");
    QTest::addColumn<QString>("fileModelCode");  // null: no configuration file
    QTest::addColumn<QStringList>("scanned");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("modelCodes");  // looked up for the listed names
    const QString none;
    QTest::newRow("built-in prefix") << none << false << none << QStringList{"K71-123456"} << QStringList{"K71-123456"}
                                     << QStringList{"TX418N"};
    // K71 is a known prefix and TX950 a known model code, yet neither is listed: a name also needs
    // a separator and something after it.
    QTest::newRow("prefix alone") << none << false << none << QStringList{"K71", "TX950"} << QStringList{}
                                  << QStringList{};
    QTest::newRow("unknown prefix") << none << false << none << QStringList{"ZZ9-0001", "ZX1-9"} << QStringList{}
                                    << QStringList{};
    QTest::newRow("model code as prefix")
        << none << false << none << QStringList{"TX950-0001"} << QStringList{"TX950-0001"} << QStringList{"TX950"};
    QTest::newRow("underscore") << none << false << none << QStringList{"MB726_00AB"} << QStringList{"MB726_00AB"}
                                << QStringList{"MB726 Pro"};
    // ZX1 is refused in the row above but accepted here through the stored map, while ZZ9 shows
    // that the map admits only what it names.
    QTest::newRow("prefix from the preference")
        << R"({"ZX1":"TX100"})" << false << none << QStringList{"ZX1-9", "TX100_2", "ZZ9-1"}
        << QStringList{"ZX1-9", "TX100_2"} << QStringList{"TX100", "TX100"};
    // The pattern may match past the prefix, which must still be known on its own.
    QTest::newRow("separator after a blank") << none << false << none << QStringList{"K71 A-B", "K71-1 (2)"}
                                             << QStringList{"K71-1 (2)"} << QStringList{"TX418N"};
    QTest::newRow("case matters") << none << false << none << QStringList{"k71-1", "tx950-1"} << QStringList{}
                                  << QStringList{};
    QTest::newRow("no advertised name") << none << false << none << QStringList{"", "Unknown Device"} << QStringList{}
                                        << QStringList{};
    // Names with different prefixes share a model on purpose: R839K-2 and TX950-4 both resolve to
    // TX950, so the filter has to compare resolved codes, not the text of the names.
    const QStringList mixed{"K71-1", "R839K-2", "MB726_3", "TX950-4", "TX287P-5", "TX264_6"};
    QTest::newRow("configuration mode, TX950 file")
        << none << true << "TX950" << mixed << QStringList{"R839K-2", "TX950-4"} << QStringList{"TX950", "TX950"};
    QTest::newRow("configuration mode, TX264 file")
        << none << true << "TX264" << mixed << QStringList{"TX287P-5", "TX264_6"} << QStringList{"TX264", "TX264"};
    // An empty model code filters nothing, just as having no file does.
    QTest::newRow("configuration mode, file without model code")
        << none << true << "" << mixed << mixed
        << QStringList{"TX418N", "TX950", "MB726 Pro", "TX950", "TX264", "TX264"};
    QTest::newRow("configuration mode, no file")
        << none << true << none << mixed << mixed
        << QStringList{"TX418N", "TX950", "MB726 Pro", "TX950", "TX264", "TX264"};
    QTest::newRow("normal mode ignores the file")
        << none << false << "TX950" << mixed << mixed
        << QStringList{"TX418N", "TX950", "MB726 Pro", "TX950", "TX264", "TX264"};
  }
  void listing() {
    QFETCH(QString, stored);
    QFETCH(bool, configMode);
    QFETCH(QString, fileModelCode);
    QFETCH(QStringList, scanned);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, modelCodes);
    if (!stored.isNull()) Preferences::instance().setString(QStringLiteral("bluetooth_device_name_map"), stored);
    const BluetoothDeviceMapper mapper(Preferences::instance());
    CurrentDeviceProvider current{ConfigManager::instance()};
    // Null means no file at all; an empty string still installs a file, with an empty model code.
    if (!fileModelCode.isNull()) {
      auto file = std::make_shared<ConfigurationFile>();
      file->modelCode = fileModelCode;
      current.setConfigFile(file);
    }
    QList<BluetoothDeviceModel> devices;
    for (const QString& name : scanned) {
      BluetoothDeviceModel device;
      // The id records the scan position, since size() is read before the append.
      device.id = QStringLiteral("id-") + QString::number(devices.size());
      device.name = name;
      devices << device;
    }

    QStringList actualNames;
    QStringList actualCodes;
    for (const BluetoothDeviceModel& device :
         BluetoothDeviceListing(mapper, current, configMode).listedDevices(devices)) {
      // A listed device must keep its own id: R839K-2 comes first in the TX950 row but still
      // carries id-1. This needs names that are unique within a row.
      QCOMPARE(device.id, QStringLiteral("id-") + QString::number(scanned.indexOf(device.name)));
      actualNames << device.name;
      actualCodes << mapper.getActualModelCode(device.name);
    }
    // Comparing whole lists also fixes the order, which is that of the scan.
    QCOMPARE(actualNames, listed);
    QCOMPARE(actualCodes, modelCodes);
  }
};

KORVANE_TEST_MAIN(TestBluetoothDeviceListing)
#include "test_bluetooth_device_listing.moc"
