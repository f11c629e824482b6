#include <QSignalSpy>

#include "core/api/api_client.h"
#include "core/api/fake_server_process.h"
#include "core/api/recording_network_error_hook.h"
#include "core/api/view_models/device_model_list_view_model.h"
#include "core/connection/device_model_list_state.h"
#include "support/await_task.h"
#include "support/harness.h"

namespace {
QString shownNames(const QList<DeviceItemPtr>& items) {
  QStringList out;
  for (const auto& item : items) out << item->name;
  return out.join(QLatin1Char('|'));
}
}  // namespace

// The model list both pickers hold: its chips, its search (over the description only where the owner asks) and its
// one load at a time, against the fake server.
class TestDeviceModelListState : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    QVERIFY(m_server.isRunning());
    ApiClient::instance().updateBaseUrl(m_server.baseUrl());
    m_dialog.runChecker = false;
  }
  void init() { m_server.reset(); }

  void narrowsByChipAndSearch_data() {
    QTest::addColumn<bool>("searchDescription");
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("chip");
    QTest::addColumn<QString>("shown");
    const QString all = "QS600|MB726 Pro|TK100|TX950|DVR-X1|tx264|K9 Lite|Kqs600-Lite|GT310|TX418N|TX287 Plus";
    QTest::newRow("everything") << true << "" << 0 << all;
    QTest::newRow("description searched") << true << "bluetooth" << 0 << "TK100|TX418N|TX287 Plus";
    QTest::newRow("description not searched") << false << "bluetooth" << 0 << "";
    QTest::newRow("model code, any case") << false << "qs600" << 0 << "QS600|Kqs600-Lite";
    QTest::newRow("wired chip and search") << true << "bluetooth" << 2 << "TX418N";
    QTest::newRow("DVR chip") << false << "" << 3 << "DVR-X1";
    QTest::newRow("chip past the last keeps the choice") << true << "" << 4 << all;
    QTest::newRow("negative chip keeps the choice") << true << "" << -1 << all;
  }
  void narrowsByChipAndSearch() {
    QFETCH(bool, searchDescription);
    QFETCH(QString, search);
    QFETCH(int, chip);
    QFETCH(QString, shown);
    DeviceModelListState list(&m_modelList, nullptr, [](const QString& key) { return key; },
                              {DeviceItemRule::wiredTab(), searchDescription});
    QCOMPARE(list.filterOptions(), QStringList({"gui_all", "gui_wireless", "gui_wired", "DVR"}));
    testsupport::await(list.load());
    QCOMPARE(list.allDevices().size(), list.models().size());
    list.selectFilter(chip);
    list.setSearchText(search);
    QCOMPARE(list.selectedFilterIndex(), chip >= 0 && chip < 4 ? chip : 0);
    QCOMPARE(shownNames(list.filteredDevices()), shown);
  }

  // A load while one runs asks the server nothing; each step is announced.
  void oneLoadAtATime() {
    m_server.rule(Json{{"path", "/client/models/list"}, {"delayMs", 300}});
    DeviceModelListState list(&m_modelList, nullptr, [](const QString& key) { return key; },
                              {DeviceItemRule::wiredTab(), true});
    QSignalSpy changed(&list, &DeviceModelListState::changed);
    auto first = list.load();
    QVERIFY(list.isLoading());
    testsupport::await(list.load());
    testsupport::await(std::move(first));
    QVERIFY(!list.isLoading());
    QCOMPARE(size_t(list.allDevices().size()), FakeServerProcess::fixture("models.json").size());
    int lists = 0;
    for (const Json& request : m_server.requests()) lists += request.value("path", "") == "/client/models/list";
    QCOMPARE(lists, 1);
    // loading, the filtered items, loaded
    QCOMPARE(changed.count(), 3);
  }

 private:
  FakeServerProcess m_server;
  RecordingNetworkErrorHook m_dialog;
  DeviceModelListViewModel m_modelList{*testsupport::services().deviceModelListApi};
};

KORVANE_TEST_MAIN(TestDeviceModelListState)
#include "test_device_model_list_state.moc"
