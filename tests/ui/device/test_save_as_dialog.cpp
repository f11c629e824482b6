/*
 * Drives a real SaveAsDialog with simulated clicks and keys on one shared window, against a fake
 * server process. FileDialogFixture holds what the cases share: the command store, the folder
 * picker's prepared answers, the server's rules, the requests it received and the log of toasts.
 * It is reset before each case, so none depends on the files or rules of the one before. A case
 * opens the dialog, finds it by polling the window's children, acts on it, and then compares
 * widgets, dialog state, the written JSON or the recorded uploads. Whatever happens asynchronously
 * is waited for with a time limit.
 */
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTcpServer>
#include <QToolButton>

#include "core/api/recording_network_error_hook.h"
#include "core/config/configuration_file.h"
#include "core/device/file_dialog_fixture.h"
#include "ui/device/custom_command_item.h"
#include "ui/device/dialog_service.h"
#include "ui/device/save_as_dialog.h"
#include "ui/kit/common_button.h"

// The save-as dialog on screen: what typing shows, the rows and the add sub-dialog, the save itself, and the busy
// dialog refusing to close while it uploads.
namespace {
const QString kSaveAsModel = QStringLiteral("QS600");

// Stands in for the reload callback: the caller passes the address of its own counter, which
// therefore has to outlive the dialog.
QCoro::Task<QString> loadNothing(int* calls) {
  ++*calls;
  co_return QString();
}
}  // namespace

class TestSaveAsDialog : public QObject {
  Q_OBJECT
 private:
  FileDialogFixture f;
  // Parent of every dialog opened here; openedDialog() and closed() find the dialog by searching
  // its children.
  QWidget m_window;

  // Polls because the dialog may not be on screen yet when the opening call returns. Gives null
  // after 3 s without a visible one, so callers check the pointer first.
  SaveAsDialog* openedDialog() {
    SaveAsDialog* dialog = nullptr;
    const bool shown =
        QTest::qWaitFor([&] { return (dialog = m_window.findChild<SaveAsDialog*>()) && dialog->isVisible(); }, 3000);
    return shown ? dialog : nullptr;
  }
  // Looks the dialog up afresh at each poll instead of keeping a pointer, so a dialog deleted on
  // close counts as closed just as a hidden one does.
  bool closed() {
    return QTest::qWaitFor(
        [&] {
          SaveAsDialog* d = m_window.findChild<SaveAsDialog*>();
          return !d || !d->isVisible();
        },
        5000);
  }
  // isHidden() asks about the row itself, while isVisible() would also be false for a row whose
  // parent is not on screen.
  QList<CustomCommandItem*> rows(SaveAsDialog* dialog) {
    QList<CustomCommandItem*> shown;
    for (CustomCommandItem* row : dialog->findChildren<CustomCommandItem*>()) {
      if (!row->isHidden()) shown.append(row);
    }
    return shown;
  }

 private slots:
  void initTestCase() {
    QVERIFY(f.setUp());
    f.pickers.documents = QDir::current().absoluteFilePath(QStringLiteral("docs"));
    m_window.resize(1280, 860);
    m_window.show();
  }
  void cleanupTestCase() { f.tearDown(); }
  // Qt Test runs this before each case and before each data row, so both rows of
  // uploadingRefusesToClose start from the same store.
  void init() {
    f.reset();
    using F = FileDialogFixture;
    // Three commands, two rows: Timer, marked true, gets no row in the dialog but is still written
    // on save. So deviceModeTypingRowsAndLocalSave counts 2 rows here, yet finds TIMER,30# first
    // in the saved file.
    F::useStore(kSaveAsModel, {F::command("Timer", "TIMER,30#", true), F::command("Locate", "WHERE#"),
                               F::command("Reboot", "RESET,LONG,TEXT,THAT,GOES,ON,AND,ON,AND,ON,UNTIL,IT,IS,CUT#")});
    f.useDevice(kSaveAsModel);
  }

  // Device mode through DialogService: the store's custom commands are rows, typing a forbidden character shows the
  // error and holds confirm; a removed row and an added command reach the saved file, after onLoadConfig.
  void deviceModeTypingRowsAndLocalSave() {
    int loads = 0;
    DialogService::showSaveAsDialog(testsupport::services(), &m_window, [&loads] { return loadNothing(&loads); });
    SaveAsDialog* dialog = openedDialog();
    QVERIFY(dialog);
    QVERIFY(!dialog->state()->isConfigMode());
    QCOMPARE(rows(dialog).size(), 2);
    QTest::keyClicks(dialog->nameField(), QStringLiteral("a/b"));
    QVERIFY(dialog->nameError()->isVisible());
    QCOMPARE(dialog->nameError()->text(), f.text("gui_invalidFileName"));
    // The forbidden character stays in the field: the dialog reports it and does not strip it.
    QCOMPARE(dialog->nameField()->text(), QStringLiteral("a/b"));
    QVERIFY(!dialog->confirmButton()->isEnabled());
    // setText replaces the whole text; more key clicks would only append to "a/b" and leave the
    // slash in.
    dialog->nameField()->setText(QStringLiteral("ab"));
    QVERIFY(!dialog->nameError()->isVisible());
    QVERIFY(dialog->confirmButton()->isEnabled());
    QTest::mouseClick(dialog->addDescriptionLink(), Qt::LeftButton);
    QVERIFY(dialog->descriptionField()->isVisible());
    QTest::keyClicks(dialog->descriptionField(), QStringLiteral("fleet"));
    // The expected figure comes from the server's own fixture file, so changing the fixture does
    // not break this check.
    const QString capacity = json::stringOr(FakeServerProcess::fixture("cloud_files.json"), "capacity");
    QVERIFY(QTest::qWaitFor(
        [&] { return dialog->capacityBadge()->text() == f.text("gui_availableSpace") + ":" + capacity + "G"; }, 5000));
    testsupport::saveScreenshot(&m_window, QStringLiteral("save_as_dialog_device"));

    // The first row is Locate, since Timer has none; that is why WHERE# is absent from the saved
    // commands below.
    QTest::mouseClick(rows(dialog).first()->deleteButton(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return rows(dialog).size() == 1; }, 2000));
    QTest::mouseClick(dialog->addCommandLink(), Qt::LeftButton);
    // The sub-dialog is recognised as a visible QDialog beneath the save-as dialog, and it appears
    // some time after the click, hence the polling.
    QDialog* add = nullptr;
    QVERIFY(QTest::qWaitFor(
        [&] {
          for (QDialog* d : dialog->findChildren<QDialog*>()) {
            if (d->isVisible()) add = d;
          }
          return add != nullptr;
        },
        3000));
    auto* confirmAdd = add->findChild<CommonButton*>(QStringLiteral("confirmCommand"));
    // Confirm needs both fields: it is off while both are empty, still off with only the name
    // "Ping", and on once the content is there too.
    QVERIFY(!confirmAdd->isEnabled());
    QTest::keyClicks(add->findChild<QLineEdit*>(QStringLiteral("commandName")), QStringLiteral("Ping"));
    QVERIFY(!confirmAdd->isEnabled());
    add->findChild<QPlainTextEdit*>(QStringLiteral("commandContent"))->setPlainText(QStringLiteral("PING#"));
    QVERIFY(confirmAdd->isEnabled());
    QTest::mouseClick(confirmAdd, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return rows(dialog).size() == 2; }, 3000));

    // Read before the click, because a successful save closes the dialog and its state may go with
    // it.
    const QString folder = dialog->state()->savePath();
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QVERIFY(closed());
    QCOMPARE(loads, 1);
    const Json saved = json::parse(testsupport::readFile(folder + "/ab.json"));
    QStringList texts;
    for (const Json& c : saved["commands"]) texts.append(json::stringOr(c, "command"));
    // Order matters as well as content: the rowless Timer first, the remaining Reboot next, and
    // the command just added last.
    QCOMPARE(texts, QStringList({"TIMER,30#", "RESET,LONG,TEXT,THAT,GOES,ON,AND,ON,AND,ON,UNTIL,IT,IS,CUT#", "PING#"}));
    QCOMPARE(json::stringOr(saved["meta"], "description"), QStringLiteral("fleet"));
  }

  void fileModeShowsTheCopysDefaults() {
    // One command of each kind: only "Stop report", whose isConfigCommand is false, becomes a row,
    // so the count below is 1 and not 2. The meta name and the file's base name are both "route",
    // so route_copy fits either source.
    testsupport::writeFile(
        QStringLiteral("files/route.json"),
        "{\"meta\":{\"name\":\"route\"},\"commands\":[{\"name\":\"A\",\"command\":\"A#\",\"isConfigCommand\":true},"
        "{\"name\":\"Stop report\",\"command\":\"REPORT,STOP#\",\"isConfigCommand\":false}]}");
    auto held = std::make_shared<ConfigurationFile>();
    held->path = QDir::current().absoluteFilePath(QStringLiteral("files/route.json"));
    held->modelCode = kSaveAsModel;
    f.devices.setConfigFile(held);
    // Built directly and not through DialogService, so the case sets deletion on close itself; the
    // parent is still m_window, which lets closed() find it.
    auto* dialog = new SaveAsDialog(testsupport::services(), true, {}, &m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    QCOMPARE(rows(dialog).size(), 1);
    // The defaults are what is saved while the fields stay empty, showing their hints.
    QCOMPARE(dialog->state()->fileName(), QStringLiteral("route_copy"));
    QVERIFY(dialog->nameField()->text().isEmpty());
    QVERIFY(dialog->confirmButton()->isEnabled());
    QVERIFY(QTest::qWaitFor([&] { return !dialog->capacityBadge()->text().endsWith(":0G"); }, 5000));
    testsupport::saveScreenshot(&m_window, QStringLiteral("save_as_dialog_file"));
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    QVERIFY(closed());
  }

  // While the upload is held at the server the dialog is covered, confirm and cancel are off, and Escape and the
  // close icon are refused, said inside the dialog: a toast would lie under it and outlive it. The upload's outcome
  // shows where the technician looks: saved, the dialog closes with the success toast; refused, it stays open with
  // what was typed and says why.
  void uploadingRefusesToClose_data() {
    QTest::addColumn<bool>("refused");
    QTest::newRow("held, then saved") << false;
    QTest::newRow("held, then refused") << true;
  }
  void uploadingRefusesToClose() {
    QFETCH(bool, refused);
    // The server holds the reply to one upload until release() is called, which keeps the dialog
    // busy for as long as the checks need.
    Json held{{"path", "/client/file/upload"}, {"hold", true}, {"times", 1}};
    if (refused) held["body"] = {{"code", 5001}, {"msg", "Quota exceeded"}, {"data", nullptr}};
    f.server.rule(held);
    DialogService::showSaveAsDialog(testsupport::services(), &m_window);
    // A QPointer turns null if the dialog is deleted, so a wrongly accepted close shows up as a
    // failed check and not as a read of freed memory.
    QPointer<SaveAsDialog> dialog = openedDialog();
    QVERIFY(dialog);
    QTest::keyClicks(dialog->nameField(), QStringLiteral("office"));
    QTest::mouseClick(dialog->cloudChoice(), Qt::LeftButton);
    QVERIFY(!dialog->folderBox()->isVisible());
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    // Waits until the request has reached the server, so the busy checks that follow look at an
    // upload truly in flight.
    QVERIFY(QTest::qWaitFor([&] { return f.requestsTo(QStringLiteral("/file/upload")).size() == 1; }, 10000));
    QVERIFY(dialog->state()->isUploading());
    QVERIFY(dialog->busyLayer()->isVisible());
    QCOMPARE(dialog->confirmButton()->options().text, f.text("gui_Uploading"));
    QVERIFY(!dialog->cancelButton()->isEnabled());
    const QString cannotClose = f.text("gui_uploadingCannotClose");
    QToolButton* closeIcon = nullptr;
    for (QToolButton* button : dialog->findChildren<QToolButton*>()) {
      if (button->accessibleName() == QStringLiteral("close")) closeIcon = button;
    }
    QVERIFY(closeIcon);
    for (const char* how : {"Escape", "close icon"}) {
      // Wrapped in QByteArray because comparing two char pointers would compare addresses, not
      // text.
      if (QByteArray(how) == "Escape") {
        QTest::keyClick(dialog, Qt::Key_Escape);
      } else {
        QTest::mouseClick(closeIcon, Qt::LeftButton);
      }
      QVERIFY2(dialog && dialog->isVisible(), how);
      QVERIFY2(dialog->noticeLine()->isVisible() && dialog->noticeLine()->text() == cannotClose,
               qPrintable(QStringLiteral("%1: notice \"%2\"").arg(how, dialog->noticeLine()->text())));
      QVERIFY2(!f.toastLog.contains(cannotClose), qPrintable(f.toastLog.join(" | ")));
    }
    // The line shows above the busy layer.
    QLabel* notice = dialog->noticeLine();
    // widgetAt returns the topmost widget at a screen point, so this fails if the busy layer
    // covers the line even though isVisible() would still be true. The cast gives QCOMPARE two
    // operands of the same type.
    QCOMPARE(QApplication::widgetAt(notice->mapToGlobal(notice->rect().center())), static_cast<QWidget*>(notice));
    testsupport::saveScreenshot(&m_window, QStringLiteral("save_as_dialog_uploading"));
    QCOMPARE(f.server.release(), 1);
    if (refused) {
      const QString failed = f.text("gui_uploadFailed") + ": Quota exceeded";
      // The dialog is tested first because the notice belongs to it and dies with it.
      QVERIFY2(QTest::qWaitFor([&] { return dialog && notice->text() == failed; }, 10000),
               qPrintable(dialog ? notice->text() : QStringLiteral("the dialog closed")));
      QVERIFY(dialog->isVisible());
      QCOMPARE(dialog->nameField()->text(), QStringLiteral("office"));
      QCOMPARE(dialog->state()->fileName(), QStringLiteral("office"));
      QVERIFY(dialog->confirmButton()->isEnabled());
      // With the upload over, the same key that was refused above closes the dialog.
      QTest::keyClick(dialog, Qt::Key_Escape);
      QVERIFY(closed());
    } else {
      QVERIFY(closed());
      QCOMPARE(f.lastToast(), f.text("gui_uploadSuccess"));
    }
    // Asked again at the end so that a toast raised late, during or after the closing, is caught
    // too.
    QVERIFY2(!f.toastLog.contains(cannotClose), qPrintable(f.toastLog.join(" | ")));
  }

  // A save that fails keeps the dialog open with the name and description as typed and says why inside it (the
  // toast lies under the dialog), never in the window-wide network-error box over it; once the cause is gone, Save
  // again saves and closes the dialog.
  void failedSaveKeepsWhatWasTyped_data() {
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("said");  // the dialog's line; a text ending in ": " is its start
    // The refusal's text is known in full because the case itself sets the server's message. The
    // two connection failures check only the start, as the reason after it comes from the network
    // layer.
    QTest::newRow("upload refused") << "refused" << f.text("gui_uploadFailed") + ": Quota exceeded";
    QTest::newRow("server down") << "down" << f.text("gui_uploadFailed") + ": ";
    QTest::newRow("server stopped before the dialog opened") << "stopped" << f.text("gui_uploadFailed") + ": ";
    QTest::newRow("offline since the cloud was chosen") << "offline" << f.text("gui_cannotUploadInOfflineMode");
    QTest::newRow("save folder cannot be made") << "folder" << f.text("gui_exportFailed");
  }
  void failedSaveKeepsWhatWasTyped() {
    QFETCH(QString, cause);
    QFETCH(QString, said);
    // A failing QVERIFY returns from the function at once; the guard still puts back the server
    // address and the save folder for the next row.
    const auto restore = qScopeGuard([this] {
      ApiClient::instance().updateBaseUrl(f.server.baseUrl());
      f.flags.setDefaultSaveDir(QString());
    });
    RecordingNetworkErrorHook networkErrors;
    networkErrors.runChecker = false;
    // Only this cause has to exist before the dialog opens; the others are brought about below,
    // once name and description are typed.
    if (cause == "stopped") {
      // A server of its own, stopped: its port refuses every connection, the capacity's at the opening too.
      FakeServerProcess stopped;
      QVERIFY(stopped.isRunning());
      ApiClient::instance().updateBaseUrl(stopped.baseUrl());
      stopped.stop();
    }
    DialogService::showSaveAsDialog(testsupport::services(), &m_window);
    QPointer<SaveAsDialog> dialog = openedDialog();
    QVERIFY(dialog);
    QTest::keyClicks(dialog->nameField(), QStringLiteral("office"));
    QTest::mouseClick(dialog->addDescriptionLink(), Qt::LeftButton);
    QTest::keyClicks(dialog->descriptionField(), QStringLiteral("night"));
    const QString goodFolder = QDir::current().absoluteFilePath(QStringLiteral("saved_") + cause);
    if (cause == "folder") {
      // A plain file takes the name of the parent folder, so creating blocker/configs beneath it
      // has to fail.
      testsupport::writeFile(QStringLiteral("blocker"), "a file where a folder would go");
      f.pickers.folderAnswers = {QDir::current().absoluteFilePath(QStringLiteral("blocker/configs"))};
      QTest::mouseClick(dialog->folderBox(), Qt::LeftButton);
    } else {
      QTest::mouseClick(dialog->cloudChoice(), Qt::LeftButton);
    }
    // The rule answers one upload only, so the second save gets the server's normal reply.
    if (cause == "refused") {
      f.server.rule({{"path", "/client/file/upload"},
                     {"body", {{"code", 5001}, {"msg", "Quota exceeded"}, {"data", nullptr}}},
                     {"times", 1}});
    }
    if (cause == "down") {
      // Listening without a port number lets the system pick a free one; closing the listener
      // leaves an address where nobody answers. Unlike "stopped", the server was still up when the
      // dialog opened.
      QTcpServer gone;
      QVERIFY(gone.listen(QHostAddress::LocalHost));
      const quint16 port = gone.serverPort();
      gone.close();
      ApiClient::instance().updateBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    }
    // Has to follow the click on the cloud choice, which is disabled when the dialog opens
    // offline.
    if (cause == "offline") ApiConfig::instance().setOfflineMode(true);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QLabel* notice = dialog->noticeLine();
    // Ends either when the dialog is gone or when the notice shows and the work is over. The null
    // test comes first so that the notice is not touched after its dialog is deleted.
    QVERIFY2(QTest::qWaitFor([&] { return !dialog || (notice->isVisible() && !dialog->state()->isBusy()); }, 30000),
             "the dialog stayed busy");
    QVERIFY2(dialog && dialog->isVisible(), qPrintable(QStringLiteral("closed; toasts: ") + f.toastLog.join(" | ")));
    const QString shown = notice->text();
    // For a text ending in ": " the dialog must add a reason: the bare prefix fails on the size
    // test. Any other text has to match exactly.
    QVERIFY2(said.endsWith(QStringLiteral(": ")) ? shown.startsWith(said) && shown.size() > said.size() : shown == said,
             qPrintable(QStringLiteral("the dialog says \"%1\"").arg(shown)));
    QCOMPARE(f.lastToast(), shown);
    QCOMPARE(networkErrors.calls, 0);
    QCOMPARE(dialog->nameField()->text(), QStringLiteral("office"));
    QCOMPARE(dialog->descriptionField()->text(), QStringLiteral("night"));
    QCOMPARE(dialog->state()->fileName(), QStringLiteral("office"));
    QCOMPARE(dialog->state()->description(), QStringLiteral("night"));
    QVERIFY(dialog->confirmButton()->isEnabled());
    QCOMPARE(QApplication::widgetAt(notice->mapToGlobal(notice->rect().center())), static_cast<QWidget*>(notice));
    testsupport::saveScreenshot(&m_window, QStringLiteral("save_as_dialog_failed_") + cause);

    // The cause gone, the same dialog saves what was typed.
    ApiClient::instance().updateBaseUrl(f.server.baseUrl());
    ApiConfig::instance().setOfflineMode(false);
    if (cause == "folder") {
      f.pickers.folderAnswers = {goodFolder};
      QTest::mouseClick(dialog->folderBox(), Qt::LeftButton);
      // Choosing another folder takes the old failure message away before the next save.
      QVERIFY(!notice->isVisible());
    }
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QVERIFY(closed());
    if (cause == "folder") {
      const Json saved = json::parse(testsupport::readFile(goodFolder + QStringLiteral("/office.json")));
      QCOMPARE(json::stringOr(saved["meta"], "description"), QStringLiteral("night"));
    } else {
      QCOMPARE(f.lastToast(), f.text("gui_uploadSuccess"));
      const QList<Json> uploads = f.requestsTo(QStringLiteral("/file/upload"));
      // The refused upload reached the server, so it counts along with the repeat, making 2. In
      // the other cloud cases the first attempt never got to this server, leaving 1.
      QCOMPARE(uploads.size(), cause == "refused" ? 2 : 1);
    }
  }

  // The dialog destroyed while its upload waits (its window torn down): the upload's reply reaches nothing, no
  // toast follows (under AddressSanitizer any touch of the destroyed dialog fails the test).
  void destroyedWhileUploading() {
    // The half-second delay leaves time to destroy the dialog between the request and its reply.
    f.server.rule({{"path", "/client/file/upload"}, {"delayMs", 500}});
    DialogService::showSaveAsDialog(testsupport::services(), &m_window);
    SaveAsDialog* dialog = openedDialog();
    QVERIFY(dialog);
    QTest::keyClicks(dialog->nameField(), QStringLiteral("gone"));
    QTest::mouseClick(dialog->cloudChoice(), Qt::LeftButton);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return dialog->state()->isUploading(); }, 5000));
    // The upload's status is read from the fixture's file provider, which outlives the dialog and
    // so can still be asked after the delete.
    QTRY_VERIFY(f.files.uploadResponse().status == ApiStatus::loading);
    const QStringList shown = f.toastLog;
    // Deleted outright, because closing is refused while an upload runs.
    delete dialog;
    QTRY_VERIFY(f.files.uploadResponse().status != ApiStatus::loading);
    // Runs the event loop a little longer, so a toast queued by the reply would be logged before
    // the comparison.
    QTest::qWait(50);
    QCOMPARE(f.toastLog, shown);
  }

  // Offline mode is set before opening here, so the choice is greyed from the start; with no
  // upload running, Escape closes the dialog.
  void offlineGreysTheCloud() {
    ApiConfig::instance().setOfflineMode(true);
    DialogService::showSaveAsDialog(testsupport::services(), &m_window);
    SaveAsDialog* dialog = openedDialog();
    QVERIFY(dialog);
    QVERIFY(!dialog->cloudChoice()->isEnabled());
    QVERIFY(QTest::qWaitFor([&] { return dialog->capacityBadge()->text() == QStringLiteral("Available space: 0G"); },
                            3000));
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(closed());
  }
};

// The display of 1400 by 900 holds the whole 1280 by 860 window, which the screen-point checks
// with widgetAt rely on.
KORVANE_TEST_MAIN_WITH_DISPLAY(TestSaveAsDialog, 1400, 900)
#include "test_save_as_dialog.moc"
