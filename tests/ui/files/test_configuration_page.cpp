#include <QHBoxLayout>

#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/config/base_config_page_state.h"
#include "core/config/current_device_provider.h"
#include "support/harness.h"
#include "support/test_files.h"
#include "ui/config/base_config_page.h"
#include "ui/config/configuration_page.h"
#include "ui/device/left_sidebar_widget.h"
#include "ui/files/configuration_mod_page.h"
#include "ui/files/configuration_page.h"

// The configuration-file list as the device panel hosts it: when it hides the rail, and the editor it opens.
class TestFilesConfigurationPage : public QObject {
  Q_OBJECT
 private:
  AppRoot m_root;
  LanguageProvider m_language;
  CommonFlagProvider m_flags;
  CurrentDeviceProvider m_devices;

 private slots:
  void initTestCase() {
    m_root.registerInstance<LanguageProvider>(&m_language);
    m_root.registerInstance<CommonFlagProvider>(&m_flags);
    m_root.registerInstance<CurrentDeviceProvider>(&m_devices);
    testsupport::useBuiltInTexts(m_language, QStringLiteral("en"));
    m_flags.setCacheMenu(
        {std::make_shared<Json>(Json{{"type", "header"}, {"title", "gui_config"}}),
         std::make_shared<Json>(Json{
             {"type", "item"}, {"title", "Network settings"}, {"group", "config"}, {"id", 6}, {"isSelected", false}})});
  }

  void hidesTheRailOnlyWhilePickingAModel() {
    QList<bool> hidden;
    files::ConfigurationPage page(m_root, [&hidden](bool hide) { hidden << hide; });
    page.startNewFile();
    page.leaveModelPicker();
    page.startNewFile();
    auto file = std::make_shared<ConfigurationFile>();
    file->isTemp = true;
    file->path = QStringLiteral("temp/configs/copy.json");
    file->originFilePath = QStringLiteral("configs/origin.json");
    page.openEditor(file);
    page.returnToList();
    QCOMPARE(hidden, (QList<bool>{true, false, true, false, false}));
  }

  // The editor puts its file into the current-device state in file mode and shows the groups in the sidebar's
  // file-editor form; a chosen group gets its configuration page.
  void editorOpensTheFile() {
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto file = std::make_shared<ConfigurationFile>();
    file->isCloud = true;
    file->id = 12;
    auto* editor = new ConfigurationModPage(m_root, file, &window);
    layout->addWidget(editor);
    window.resize(900, 600);
    window.show();
    QCOMPARE(m_devices.configFile(), file);
    QVERIFY(m_devices.isConfigFileMode());
    QCOMPARE(editor->sidebar()->state().navIndex(), 1);
    QVERIFY(!editor->configPage());
    editor->sidebar()->selectConfigItem(1);
    QVERIFY(editor->configPage());
    QCOMPARE(editor->configPage()->state()->id(), std::optional<qint64>(6));
    QCOMPARE(editor->sidebar()->state().selectedIndex(), 1);
    QTest::qWait(50);
    testsupport::saveScreenshot(&window, "configuration_mod_page");
    m_devices.setIsConfigFileMode(false);
  }
};

KORVANE_TEST_MAIN(TestFilesConfigurationPage)
#include "test_configuration_page.moc"
