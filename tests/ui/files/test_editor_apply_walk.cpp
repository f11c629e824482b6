#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <memory>

#include "core/api/fake_server_process.h"
#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/toast_service.h"
#include "core/config/base_config_page_state.h"
#include "core/config/current_device_provider.h"
#include "core/files/configuration_mod_page_state.h"
#include "core/files/configuration_page_state.h"
#include "core/util/clock.h"
#include "core/util/json.h"
#include "support/await_task.h"
#include "support/button_menus.h"
#include "support/harness.h"
#include "support/logged_in_window.h"
#include "support/page_window.h"
#include "support/service_set.h"
#include "support/test_files.h"
#include "support/toast_log.h"
#include "ui/apply/config_app_bar.h"
#include "ui/apply/configuarion_apply_page.h"
#include "ui/config/base_config_page.h"
#include "ui/config/configuration_page.h"
#include "ui/device/device_panel_page.h"
#include "ui/device/left_sidebar_widget.h"
#include "ui/files/configuration_list_item.h"
#include "ui/files/configuration_mod_page.h"
#include "ui/files/configuration_page.h"
#include "ui/files/discard_changes_dialog.h"
#include "ui/kit/common_button.h"
#include "ui/shell/app_title_bar.h"
#include "ui/shell/main_window.h"
#include "ui/shell/my_app.h"
#include "ui/shell/navigator.h"
#include "ui/shell/window_startup.h"

// The editor's file through the apply page and back, in the tool's own window against the fake server: a cloud
// file and a new file are edited (Reporting → Moving 55), handed to the serial apply page, brought back by "End
// configuration" or the back arrow, and saved; the download, the upload, the delete button and the leave question
// afterwards all act on the file as saved.
namespace {
const QString kMovingField = QStringLiteral("cmd_503_7");  // QS600's "Upload interval", parameter "Moving"
const QString kSavedTimer = QStringLiteral("TIMER,55,3600#");

// The configuration commands of a file: command texts in file order.
QStringList configCommands(const QByteArray& content) {
  QStringList texts;
  const Json file = json::parse(content);
  if (!file.is_object() || !file.contains("commands")) return texts;
  for (const Json& command : file["commands"]) {
    if (command.value("isConfigCommand", false) == true) texts << json::stringOr(command, "command");
  }
  return texts;
}

// The list's row that shows name.
ConfigurationListItem* rowNamed(files::ConfigurationPage* list, const QString& name) {
  for (ConfigurationListItem* row : list->rows()) {
    if (row->isVisible() && row->nameLabel()->text() == name) return row;
  }
  return nullptr;
}
}  // namespace

class TestEditorApplyWalk : public QObject {
  Q_OBJECT
 private:
  FakeServerProcess m_server;
  WindowStartup m_startup{testsupport::services()};
  AppRoot* m_root = nullptr;
  QNetworkAccessManager m_network;

  MyApp* app() const { return MainWindow::instance()->findChild<MyApp*>(); }
  Navigator* nav() const { return app()->navigator(); }
  DevicePanelPage* panel() const { return qobject_cast<DevicePanelPage*>(nav()->currentPage()); }
  files::ConfigurationPage* list() const { return panel() ? panel()->findChild<files::ConfigurationPage*>() : nullptr; }
  ConfigurationModPage* editor() const {
    ConfigurationModPage* shown = panel() ? panel()->findChild<ConfigurationModPage*>() : nullptr;
    return shown && shown->isVisible() ? shown : nullptr;
  }
  CurrentDeviceProvider* devices() const { return m_root->get<CurrentDeviceProvider>(); }
  QString text(const char* key) const { return m_root->get<LanguageProvider>()->translate(QString::fromLatin1(key)); }

  // What the server gives for a cloud file's address.
  QByteArray cloudContent(const QString& path) {
    std::unique_ptr<QNetworkReply> reply(m_network.get(QNetworkRequest(QUrl(m_server.baseUrl() + path))));
    if (!QTest::qWaitFor([&reply] { return reply->isFinished(); }, 10000)) return {};
    return reply->readAll();
  }

  // The menu entry of the instruction type in the editor's sidebar, tapped, and its form once it shows the file.
  BaseConfigPage* showGroup(ConfigurationModPage* shown, qint64 typeId) {
    if (!QTest::qWaitFor([shown] { return shown->state()->menuReady() && shown->configPage(); }, 15000)) return nullptr;
    const CommonFlagProvider::MenuRows& menu = shown->state()->menuItems();
    int index = -1;
    for (int i = 0; i < menu.size(); ++i) {
      if (menu[i]->value("id", Json()) == Json(typeId)) index = i;
    }
    QWidget* row = nullptr;
    for (QWidget* candidate : shown->sidebar()->findChildren<QWidget*>(QStringLiteral("menuRow"))) {
      if (candidate->isVisible() && candidate->property("index").toInt() == index) row = candidate;
    }
    if (!row) return nullptr;
    QTest::mouseClick(row, Qt::LeftButton);
    BaseConfigPage* page = nullptr;
    const bool shownForm = QTest::qWaitFor(
        [&] {
          page = shown->configPage();
          return page && page->state()->id() == typeId && page->form() && !page->isShowingLoading() &&
                 page->form()->inputField(kMovingField);
        },
        15000);
    return shownForm ? page : nullptr;
  }

 private slots:
  void initTestCase() {
    // Opened cloud files go to the system's temporary folder: this test's own.
    qputenv("TMPDIR", (testsupport::workDir() + QStringLiteral("/systemp")).toLocal8Bit());
    QDir().mkpath(testsupport::workDir() + QStringLiteral("/systemp"));
    clock_source::setTimeScale(0.1);
    m_root = testsupport::startLoggedIn(m_startup, m_server);
    QVERIFY(m_root && app());
  }
  void init() {
    m_server.reset();
    QDir(QStringLiteral("configs")).removeRecursively();
  }

  // What a file sends is what its editor shows. The cloud file "office" shows its interval. A local file of an
  // older tool (the interval under another instruction's key, twice, or beside a command no form shows) shows the
  // interval an apply leaves on the device and names the command it keeps without showing as soon as it is open;
  // an edit and Save leave one interval command, the form's, and keep that command.
  void editorShowsWhatTheFileSends_data() {
    QTest::addColumn<QByteArray>("commands");  // a local file's "commands"; empty: the cloud file "office"
    QTest::addColumn<QString>("moving");       // what the form shows for the interval while moving
    QTest::addColumn<QStringList>("unshown");  // what the editor names as kept without showing
    QTest::addColumn<QStringList>(
        "replaced");  // earlier copies of the interval: named too, until the edit replaces them
    const auto entry = [](const char* name, const char* text, bool config = true) {
      return Json{{"name", name}, {"command", text}, {"isConfigCommand", config}};
    };
    Json sorted = entry("cmd_503", "TIMER,30,3600#");
    sorted["sort"] = 1;
    QTest::newRow("cloud office") << QByteArray() << "60" << QStringList() << QStringList();
    QTest::newRow("another instruction's key, a command no form shows")
        << QByteArray::fromStdString(Json::array({entry("cmd_21", "TIMER,60,3600#"), entry("cmd_9", "FOO,1#"),
                                                  entry("Check", "CHECK#", false)})
                                         .dump())
        << "60" << QStringList{"FOO,1#"} << QStringList();
    // The form's command for the interval goes beside it: a command no form shows is never written over, even
    // under the key of the form's instruction.
    QTest::newRow("the interval's key on a command no form shows")
        << QByteArray::fromStdString(Json::array({entry("cmd_503", "FOOBAR,7#")}).dump()) << "30"
        << QStringList{"FOOBAR,7#"} << QStringList();
    QTest::newRow("the interval twice: the copy sent last")
        << QByteArray::fromStdString(Json::array({entry("cmd_21", "TIMER,60,3600#"), sorted}).dump()) << "60"
        << QStringList() << QStringList{"TIMER,30,3600#"};
    // A custom command is the technician's own list: kept as it is, but named, since an apply sends it after the
    // form's command.
    QTest::newRow("a custom command setting the interval")
        << QByteArray::fromStdString(
               Json::array({entry("cmd_503", "TIMER,60,3600#"), entry("Slow", "TIMER,90,3600#", false)}).dump())
        << "60" << QStringList{"TIMER,90,3600#"} << QStringList();
  }
  void editorShowsWhatTheFileSends() {
    QFETCH(QByteArray, commands);
    QFETCH(QString, moving);
    QFETCH(QStringList, unshown);
    QFETCH(QStringList, replaced);
    const bool cloud = commands.isEmpty();
    QString rowName = QStringLiteral("office");
    if (!cloud) {
      rowName = QStringLiteral("older.json");
      testsupport::writeFile(QStringLiteral("configs/older.json"),
                             json::dumpIndented(Json{{"meta", {{"name", "older"}, {"modelCode", "QS600"}}},
                                                     {"commands", json::parse(commands)}}));
    }
    nav()->pushNamedAndRemoveAll(QStringLiteral("/configuration"));
    QTRY_VERIFY_WITH_TIMEOUT(list(), 5000);
    testsupport::ToastLog toasts(*ToastService::manager(testsupport::services().ui));
    ConfigurationListItem* row = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((row = rowNamed(list(), rowName)) && !list()->state()->isLoading(),
                             testsupport::kAwaitTimeoutMs);
    testsupport::chooseMenuEntry(row->moreButton(), QStringLiteral("open"));
    QTRY_VERIFY_WITH_TIMEOUT(editor(), testsupport::kAwaitTimeoutMs);
    const QPointer<ConfigurationModPage> shown(editor());
    const ConfigurationFilePtr file = shown->state()->file();
    BaseConfigPage* page = showGroup(shown, 2);
    QVERIFY(page);
    const QString read = page->form()->inputField(kMovingField)->text();
    QVERIFY2(read == moving, qPrintable(QStringLiteral("the form shows %1, the file sends %2").arg(read, moving)));
    // Named from the start, before anything is saved or applied.
    QLabel* notice = shown->unshownNotice();
    for (const QString& text : unshown + replaced) {
      QVERIFY2(notice->isVisible() && notice->text().contains(text),
               qPrintable(QStringLiteral("%1 is not named; the notice (%2) reads: %3")
                              .arg(text, notice->isVisible() ? "shown" : "hidden", notice->text())));
    }
    if (unshown.isEmpty() && replaced.isEmpty()) QVERIFY2(!notice->isVisible(), qPrintable(notice->text()));
    if (!unshown.isEmpty()) {
      MainWindow::instance()->resize(1120, 700);
      QTest::qWait(200);
      testsupport::saveScreenshot(MainWindow::instance(), QStringLiteral("configuration_mod_page_unshown_commands"));
    }

    QLineEdit* field = page->form()->inputField(kMovingField);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("55"));
    QTRY_VERIFY_WITH_TIMEOUT(configCommands(testsupport::readFile(file->path)).contains(kSavedTimer), 5000);
    toasts.clear();
    const QPointer<CommonButton> saveButton = shown->toolButton(QStringLiteral("gui_save"));
    QTest::mouseClick(saveButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!saveButton || shown->toolButton(QStringLiteral("gui_save")) != saveButton,
                             testsupport::kAwaitTimeoutMs);
    QCOMPARE(toasts.texts, QStringList{text("gui_configSaved")});
    const QByteArray saved =
        cloud ? cloudContent(QStringLiteral("/cloud/office.json")) : testsupport::readFile("configs/older.json");
    QStringList timers;
    QStringList rest;
    for (const QString& command : configCommands(saved))
      (command.startsWith(QLatin1String("TIMER")) ? timers : rest) << command;
    QVERIFY2(timers == QStringList{kSavedTimer},
             qPrintable(QStringLiteral("saved interval commands: ") + timers.join(QLatin1Char(' '))));
    // Every named command is still in the file.
    for (const QString& text : unshown) QVERIFY2(saved.contains(text.toUtf8()), qPrintable(text + " was dropped"));
    for (const QString& command : rest) QVERIFY2(unshown.contains(command), qPrintable(command + " was not named"));
    for (const QString& text : unshown) QVERIFY(notice->isVisible() && notice->text().contains(text));
    for (const QString& text : replaced) {
      QVERIFY2(!notice->isVisible() || !notice->text().contains(text),
               qPrintable(text + " is still named after the save: " + notice->text()));
    }
    devices()->setIsConfigFileMode(false);
  }

  // The file goes to the apply page and comes back by "End configuration" ("end") or the back arrow ("back").
  void savedFileAfterTheApplyPage_data() {
    QTest::addColumn<bool>("cloud");
    QTest::addColumn<QString>("way");
    QTest::newRow("cloud file, end configuration") << true << "end";
    QTest::newRow("cloud file, back arrow") << true << "back";
    QTest::newRow("new file, end configuration") << false << "end";
    QTest::newRow("new file, back arrow") << false << "back";
  }
  void savedFileAfterTheApplyPage() {
    QFETCH(bool, cloud);
    QFETCH(QString, way);
    nav()->pushNamedAndRemoveAll(QStringLiteral("/configuration"));
    QTRY_VERIFY_WITH_TIMEOUT(list(), 5000);
    testsupport::ToastLog toasts(*ToastService::manager(testsupport::services().ui));
    CurrentDeviceProvider* devices = m_root->get<CurrentDeviceProvider>();

    // The list has loaded (the cloud files and the models' codes).
    ConfigurationListItem* row = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((row = rowNamed(list(), QStringLiteral("office"))) && !list()->state()->isLoading(),
                             testsupport::kAwaitTimeoutMs);
    if (cloud) {
      testsupport::chooseMenuEntry(row->moreButton(), QStringLiteral("open"));
    } else {
      // The model picker's choice: QS600.
      auto model = std::make_shared<DeviceItem>();
      model->id = QStringLiteral("12");
      model->modelCode = QStringLiteral("QS600");
      testsupport::await(list()->state()->_onModelSelected(model));
    }
    QTRY_VERIFY_WITH_TIMEOUT(editor(), testsupport::kAwaitTimeoutMs);
    const QPointer<ConfigurationModPage> shown(editor());
    const ConfigurationFilePtr file = shown->state()->file();
    // A file of the new file's name appears in "configs": its first save takes the next free name.
    const QString namesake = QStringLiteral("configs/") + QFileInfo(file->path).fileName();
    if (!cloud) testsupport::writeFile(namesake, "taken");

    BaseConfigPage* page = showGroup(shown, 2);
    QVERIFY(page);
    QLineEdit* moving = page->form()->inputField(kMovingField);
    moving->selectAll();
    QTest::keyClicks(moving, QStringLiteral("55"));
    QTRY_VERIFY_WITH_TIMEOUT(configCommands(testsupport::readFile(file->path)).contains(kSavedTimer), 5000);

    testsupport::chooseMenuEntry(shown->toolButton(QStringLiteral("gui_apply")), QStringLiteral("serial"));
    ConfiguarionApplyPage* apply = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((apply = qobject_cast<ConfiguarionApplyPage*>(nav()->currentPage())), 5000);
    QVERIFY(!devices->isBluetoothApply());
    if (way == QLatin1String("end")) {
      QTest::mouseClick(apply->appBar()->findChild<CommonButton*>(QStringLiteral("endConfigButton")), Qt::LeftButton);
    } else {
      QTest::mouseClick(apply->appBar()->titleBar()->findChild<QWidget*>(QStringLiteral("titleBarReturn")),
                        Qt::LeftButton);
    }
    QTRY_VERIFY_WITH_TIMEOUT(panel() && editor() == shown && devices->isConfigFileMode(), 5000);

    // Save: the tool row is built again once the save has ended.
    toasts.clear();
    const QPointer<CommonButton> saveButton = shown->toolButton(QStringLiteral("gui_save"));
    QTest::mouseClick(saveButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!saveButton || shown->toolButton(QStringLiteral("gui_save")) != saveButton,
                             testsupport::kAwaitTimeoutMs);
    QVERIFY2(toasts.texts == QStringList{text("gui_configSaved")},
             qPrintable(QStringLiteral("toasts of the save: ") + toasts.texts.join(QStringLiteral(" | "))));

    if (cloud) {
      // The cloud holds the saved file, and the download hands back just that.
      const QByteArray held = cloudContent(QStringLiteral("/cloud/office.json"));
      QVERIFY2(configCommands(held).contains(kSavedTimer), held.constData());
      toasts.clear();
      QTest::mouseClick(shown->toolButton(QStringLiteral("gui_download")), Qt::LeftButton);
      QTRY_COMPARE_WITH_TIMEOUT(toasts.texts, QStringList{text("gui_downloadSuccess")}, testsupport::kAwaitTimeoutMs);
      const QStringList downloaded = QDir(QStringLiteral("configs")).entryList(QDir::Files);
      QCOMPARE(downloaded, QStringList{"office.json"});
      const QStringList commands = configCommands(testsupport::readFile(QStringLiteral("configs/office.json")));
      // The file as saved, never as it was when the editor opened it (the untouched copy of the open).
      QVERIFY2(commands.contains(kSavedTimer) && !commands.contains(QStringLiteral("TIMER,60,3600#")),
               qPrintable(QStringLiteral("downloaded ") + commands.join(QLatin1Char(' '))));
      QVERIFY2(commands == configCommands(held),
               qPrintable(QStringLiteral("downloaded %1, the cloud holds %2")
                              .arg(commands.join(' '), configCommands(held).join(' '))));
    } else {
      // The first save gave the file its copy beside the namesake: the upload sends the saved content under the
      // copy's name, and the delete button (for that copy) shows.
      const QString copyName = QFileInfo(namesake).completeBaseName() + QStringLiteral("(1)");
      QCOMPARE(testsupport::readFile(namesake), QByteArray("taken"));
      QVERIFY(configCommands(testsupport::readFile("configs/" + copyName + ".json")).contains(kSavedTimer));
      toasts.clear();
      QTest::mouseClick(shown->toolButton(QStringLiteral("gui_uploadToCloud")), Qt::LeftButton);
      QTRY_COMPARE_WITH_TIMEOUT(toasts.texts, QStringList{text("gui_uploadSuccess")}, testsupport::kAwaitTimeoutMs);
      QMap<QString, QString> parts;
      for (const Json& request : m_server.requests()) {
        if (json::stringOr(request, "path").endsWith(QLatin1String("/file/upload"))) {
          for (const Json& part : request["multipart"])
            parts.insert(json::stringOr(part, "name"), json::stringOr(part, "value"));
        }
      }
      QCOMPARE(parts.value("fileAliasName"), copyName);
      QVERIFY(configCommands(parts.value("file").toUtf8()).contains(kSavedTimer));
      QVERIFY(shown->toolButton(QStringLiteral("gui_delete")));
    }

    // The file as saved: leaving asks nothing.
    QTest::mouseClick(shown->findChild<QPushButton*>(QStringLiteral("editorBack")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!shown || !shown->isVisible() || testsupport::shownWidget<DiscardChangesDialog>(),
                             testsupport::kAwaitTimeoutMs);
    DiscardChangesDialog* question = testsupport::shownWidget<DiscardChangesDialog>();
    if (question) QTest::mouseClick(question->confirmButton(), Qt::LeftButton);
    QVERIFY2(!question, "leaving the saved file asked to discard changes");
    devices->setIsConfigFileMode(false);
  }
};

KORVANE_TEST_MAIN(TestEditorApplyWalk)
#include "test_editor_apply_walk.moc"
