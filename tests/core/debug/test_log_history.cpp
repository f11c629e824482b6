/*
 * Runs Qt Test slots over real files below "DeviceLogs" in the working directory, first through
 * the static LogHistoryService calls and then through HistoryLogPageState, which lists, reads and
 * deletes the same files. The fixture shares one root, one current device, one toast manager and
 * one tools recorder; init() resets the folder, toasts, recorder and device before each test and
 * each data row, so a test starts from an empty history. Tests that fix the clock or switch the
 * language must put it back themselves. Page operations are coroutines: most are awaited to the
 * end, while readsAndReveal() lets two overlap.
 */
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QThread>

#include "core/api/language_provider.h"
#include "core/api/root_text.h"
#include "core/app/app_root.h"
#include "core/app/toast_notification_manager.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/debug/history_log_page_state.h"
#include "core/debug/log_history_service.h"
#include "core/debug/log_line.h"
#include "core/util/clock.h"
#include "support/await_task.h"
#include "support/console_capture.h"
#include "support/harness.h"
#include "support/recording_core_ui.h"
#include "support/recording_windows_tools.h"
#include "support/test_files.h"
#include "support/toast_log.h"

// The saved device logs on real files in the test's working directory, and the history page's state over them.
namespace {
const QString kHistoryImei = QStringLiteral("861234567890123");

// Absolute, because error texts, saved paths and revealed paths are compared with absolute ones,
// while the files are written by relative path.
QString logPath(const QString& relative) { return QDir::current().absoluteFilePath("DeviceLogs/" + relative); }

// Writes a log a little after the one before, so that their change times give their order.
void writeLog(const QString& relative, const QByteArray& content) {
  // Without the pause two files could get the same change time, and a newest-first listing would
  // have no fixed order to compare with. The expected lists are therefore the write order
  // reversed.
  QThread::msleep(5);
  testsupport::writeFile("DeviceLogs/" + relative, content);
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the
// membership.
QStringList fileNamesOf(const QList<LogHistoryFile>& files) {
  QStringList names;
  for (const LogHistoryFile& f : files) names << f.baseName();
  return names;
}

// Stands in for the confirmation dialog. It never suspends, so the page gets its answer at once.
QCoro::Task<bool> answer(bool yes) { co_return yes; }

// A read that completes only when release() is called.
struct HeldReads {
  // Keyed by the bare file name, while "held" keeps whole paths. A name without an entry reads as
  // an empty text.
  QMap<QString, QString> texts;
  QStringList held;
  // The returned reader keeps a pointer to this object, so the object must outlive the page state
  // that uses it.
  HistoryLogPageState::Reader reader() {
    return [this](QString path) -> QCoro::Task<HistoryLogPageState::ReadResult> { return read(this, path); };
  }
  // Static, with the object and the path as parameters: a coroutine copies its parameters into its
  // frame, so both stay usable after each suspension.
  static QCoro::Task<HistoryLogPageState::ReadResult> read(HeldReads* self, QString path) {
    self->held << path;
    // Polls every 5 ms. Awaiting the timer hands control back to the event loop, so the test can
    // go on while the read is pending.
    while (self->held.contains(path)) {
      QTimer tick;
      tick.setSingleShot(true);
      tick.start(5);
      co_await tick;
    }
    co_return HistoryLogPageState::ReadResult{self->texts.value(QFileInfo(path).fileName()), {}};
  }
  // Matches the end of the path, so "100000.js" frees the log stamped 20261214100000. The read
  // does not finish inside this call but at its next tick, so the caller must run the event loop
  // afterwards.
  void release(const QString& name) {
    held.removeIf([&name](const QString& p) { return p.endsWith(name); });
  }
};
}  // namespace

class TestLogHistory : public QObject {
  Q_OBJECT
 private:
  AppRoot m_root;
  CurrentDeviceProvider m_devices{ConfigManager::instance()};
  LanguageProvider m_language{testsupport::services()};
  std::unique_ptr<ToastNotificationManager> m_toasts;
  // Built on *m_toasts, hence declared after it so that it is destroyed first.
  std::unique_ptr<testsupport::ToastLog> m_toastLog;
  RecordingWindowsTools m_tools;

  // Forgets the toasts shown so far (an equal toast still shown would only be refreshed).
  void clearToasts() {
    // The log goes before the manager it was built on is replaced.
    m_toastLog.reset();
    m_toasts = std::make_unique<ToastNotificationManager>();
    // The shared UI holds a plain pointer, which must follow every replacement or it would point
    // at the destroyed manager.
    testsupport::coreUi().toastStack = m_toasts.get();
    m_toastLog = std::make_unique<testsupport::ToastLog>(*m_toasts);
  }
  // No value means no current device at all, which the history treats differently from a device:
  // it then lists every log.
  void useImei(const std::optional<QString>& imei) {
    if (!imei) {
      m_devices.setCurrentDevice(nullptr);
      return;
    }
    auto device = std::make_shared<DeviceItem>();
    device->modelCode = QStringLiteral("TX418N");
    device->imei = *imei;
    m_devices.setCurrentDevice(device);
  }

 private slots:
  void initTestCase() {
    m_root.registerInstance<CurrentDeviceProvider>(&m_devices);
    m_root.registerInstance<LanguageProvider>(&m_language);
    testsupport::setRoot(&m_root);
    // Expected messages such as "Could not load the log: " are the English ones, so the language
    // is fixed before any test runs.
    testsupport::useBuiltInTexts(m_language, QStringLiteral("en"));
    clearToasts();
  }
  void cleanupTestCase() {
    // The manager and the root are members of this test object, so the shared pointers to them are
    // cleared before it is destroyed.
    testsupport::coreUi().toastStack = nullptr;
    testsupport::setRoot(nullptr);
  }
  void init() {
    QDir(QStringLiteral("DeviceLogs")).removeRecursively();
    clearToasts();
    m_tools.revealed.clear();
    useImei(kHistoryImei);
  }

  // Every ".js" file below the folder, wherever it lies, newest first; other names are not logs.
  void listing() {
    // The folder does not exist yet: listing gives an empty result and creates it, as the next
    // check shows.
    QVERIFY(LogHistoryService::getAllLogFiles().isEmpty());
    QVERIFY(QDir(QStringLiteral("DeviceLogs")).exists());
    writeLog("root.js", "r");
    writeLog("2026-12-14/a_20261214100200.js", "a");
    writeLog("2026-12-14/deep/deeper/two.js", "t");
    writeLog("2026-12-14/notes.txt", "n");
    // The ending is matched with its case, so this file is missing from the expected list just as
    // notes.txt is.
    writeLog("2026-12-14/LOG.JS", "l");
    QCOMPARE(fileNamesOf(LogHistoryService::getAllLogFiles()),
             (QStringList{"two.js", "a_20261214100200.js", "root.js"}));
    QCOMPARE(LogHistoryService::readLogFile(logPath("root.js")), QStringLiteral("r"));

    const QStringList three{logPath("root.js"), logPath("gone.js"), logPath("2026-12-14/deep/deeper/two.js")};
    // The count covers only files really removed: three paths are given, gone.js does not exist,
    // so the result is 2 and the missing one does not stop the rest.
    QCOMPARE(LogHistoryService::deleteBatchLogFiles(three), 2);
    QCOMPARE(fileNamesOf(LogHistoryService::getAllLogFiles()), QStringList{"a_20261214100200.js"});
    QVERIFY(!LogHistoryService::deleteLogFile(logPath("gone.js")));

    // Unreadable texts read as empty, with the reason.
    writeLog("bad.js", "\xff\xfe\xfd");
    testsupport::ConsoleCapture console;
    QString error;
    QCOMPARE(LogHistoryService::readLogFile(logPath("bad.js"), &error), QString());
    QVERIFY(!error.isEmpty());
    QCOMPARE(LogHistoryService::readLogFile(logPath("missing.js")), QString());
    // One line for bad.js and one for missing.js: the failure is written to the console whether or
    // not the caller passes an error string.
    QCOMPARE(console.linesContaining("Failed to read log file: ").size(), 2);
  }

  // What lies among the saved logs but is no log of the tool's own is neither listed nor read: reading a FIFO
  // would wait for ever, the zero device never ends, and a link leads out of the folder.
  void entriesThatAreNoLogs_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("link to a FIFO") << "link to fifo";
    // This value is used directly as the link's target, in the last branch of the test.
    QTest::newRow("link to the zero device") << "/dev/zero";
    QTest::newRow("link to a file outside") << "link to file";
  }
  void entriesThatAreNoLogs() {
    QFETCH(QString, kind);
    testsupport::HangGuard guard;
    writeLog("2026-12-14/" + kHistoryImei + "_20261214100000.js", "real");
    // The name is as good as the real log's, with the right IMEI, ending and a stamp one minute
    // later, so only the kind of entry can keep it out of the list.
    const QString hostile = logPath("2026-12-14/" + kHistoryImei + "_20261214100100.js");
    if (kind == QLatin1String("fifo")) {
      testsupport::makeFifo(hostile);
    } else if (kind == QLatin1String("link to fifo")) {
      testsupport::makeFifo(QStringLiteral("pipe"));
      QVERIFY(QFile::link(QDir::current().absoluteFilePath(QStringLiteral("pipe")), hostile));
    } else if (kind == QLatin1String("link to file")) {
      testsupport::writeFile(QStringLiteral("outside.txt"), "secret");
      QVERIFY(QFile::link(QDir::current().absoluteFilePath(QStringLiteral("outside.txt")), hostile));
    } else {
      QVERIFY(QFile::link(kind, hostile));
    }
    QCOMPARE(fileNamesOf(LogHistoryService::getAllLogFiles()), QStringList{kHistoryImei + "_20261214100000.js"});
    QString error;
    QCOMPARE(LogHistoryService::readLogFile(hostile, &error), QString());
    QVERIFY2(error.endsWith(hostile), qPrintable(error));

    // The page lists the real log and shows it.
    HistoryLogPageState state(&m_root, &testsupport::coreUi(), m_tools, [] { return answer(true); });
    testsupport::await(state._loadLogFiles());
    QCOMPARE(state.logFiles().size(), 1);
    QCOMPARE(state.logLines().first().text, QStringLiteral("real"));
    // These lie beside "DeviceLogs", where init() does not clean up. Removing one that this row
    // never made does nothing.
    QFile::remove(QStringLiteral("pipe"));
    QFile::remove(QStringLiteral("outside.txt"));
  }

  // A save never goes through a link, whether it stands in the place of "DeviceLogs", of the day's folder or of
  // the file: a linked folder refuses the save with the reason, a link in the file's place is passed by (the log
  // takes the next free name), and what lies outside stays as it was. A linked "DeviceLogs" is not listed either
  // (its deletions would reach outside).
  void savesNeverGoThroughALink_data() {
    QTest::addColumn<QString>("linked");  // relative to the working folder
    QTest::addColumn<QString>("why");     // "": saved beside the link
    QTest::newRow("DeviceLogs") << "DeviceLogs"
                                << "a link, not a folder: ";
    QTest::newRow("the day's folder") << "DeviceLogs/2026-12-15"
                                      << "a link, not a folder: ";
    QTest::newRow("the file") << "DeviceLogs/2026-12-15/86_20261215100000.js"
                              << "";
  }
  void savesNeverGoThroughALink() {
    QFETCH(QString, linked);
    QFETCH(QString, why);
    // The fixed time makes the target known in advance: folder "2026-12-15" and stamp
    // "20261215100000", which the linked paths in the rows rely on.
    clock_source::setNowFunction([] { return QDateTime(QDate(2026, 12, 15), QTime(10, 0)); });
    QDir(QStringLiteral("outside-logs")).removeRecursively();
    // The file outside ends in ".js", so a listing that followed the link would show it.
    testsupport::writeFile(QStringLiteral("outside-logs/notes.js"), "mine");
    const QString outside = QDir::current().absoluteFilePath(QStringLiteral("outside-logs"));
    // Creates only the parent of the link, since the link itself must take the last place: for the
    // day's folder that is "DeviceLogs", for "DeviceLogs" it is the working directory.
    QDir().mkpath(QFileInfo(linked).path());
    QVERIFY(
        QFile::link(linked.endsWith(QLatin1String(".js")) ? outside + QStringLiteral("/notes.js") : outside, linked));
    // QFile::remove takes away the link and not its target, and the guard does so even when a
    // failed check returns early. A "DeviceLogs" link left standing would lead the next clean-up
    // into the outside folder.
    const auto removeLink = qScopeGuard([&linked] { QFile::remove(linked); });  // init() empties "DeviceLogs"
    testsupport::ConsoleCapture console;

    const std::optional<LogHistoryFile> saved = LogHistoryService::saveLogToFile(QStringLiteral("new"), "86");
    // Reset before the checks, because a failed QVERIFY or QCOMPARE returns at once and would
    // leave the clock fixed for later tests.
    clock_source::setNowFunction({});
    if (why.isEmpty()) {
      QVERIFY(saved);
      QCOMPARE(saved->path, QDir::current().absoluteFilePath("DeviceLogs/2026-12-15/86_20261215100000(1).js"));
      QCOMPARE(testsupport::readFile(saved->path), QByteArray("new"));
      // The link has neither been replaced by the new log nor removed.
      QVERIFY(QFileInfo(linked).isSymLink());
    } else {
      QVERIFY(!saved);
      QCOMPARE(console
                   .linesContaining(QStringLiteral("Failed to save log file: ") + why +
                                    QDir::current().absoluteFilePath(linked))
                   .size(),
               1);
    }
    // Hidden entries are counted too, so a leftover of a half-done save would also be noticed.
    QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"notes.js"});
    QCOMPARE(testsupport::readFile(outside + QStringLiteral("/notes.js")), QByteArray("mine"));
    if (linked == QLatin1String("DeviceLogs")) {
      // A fresh capture, so that the count covers the listing alone and not the failed save before
      // it.
      testsupport::ConsoleCapture listing;
      QVERIFY(LogHistoryService::getAllLogFiles().isEmpty());
      QCOMPARE(listing.linesContaining(QStringLiteral("Failed to get log file list: a link, not a folder: ")).size(),
               1);
    }
  }

  // Saves within one second keep every log: each later one takes the next free number, a name in other letters
  // counting as taken; all are listed for the device.
  void savesWithinOneSecondKeepEveryLog() {
    clock_source::setNowFunction([] { return QDateTime(QDate(2026, 12, 15), QTime(10, 0)); });
    const auto restore = qScopeGuard([] { clock_source::setNowFunction({}); });
    const QString folder = QStringLiteral("DeviceLogs/2026-12-15/");
    // Occupies number 2 under an upper-case ending, which blocks the name for saving although the
    // file itself is not listed as a log.
    testsupport::writeFile(folder + "86_20261215100000(2).JS", "other letters");
    QStringList names;
    for (const char* content : {"first", "second", "third"}) {
      const std::optional<LogHistoryFile> saved = LogHistoryService::saveLogToFile(QString::fromLatin1(content), "86");
      QVERIFY2(saved, content);
      QCOMPARE(testsupport::readFile(saved->path), QByteArray(content));
      names << saved->baseName();
    }
    // The first save takes the plain name, the second finds it taken and gets (1), the third finds
    // (1) and (2) taken and gets (3).
    QCOMPARE(names, (QStringList{"86_20261215100000.js", "86_20261215100000(1).js", "86_20261215100000(3).js"}));
    QCOMPARE(testsupport::readFile(folder + "86_20261215100000.js"), QByteArray("first"));
    QCOMPARE(testsupport::readFile(folder + "86_20261215100000(2).JS"), QByteArray("other letters"));
    // Three and not four: the ".JS" file is left out here as well.
    QCOMPARE(LogHistoryService::getLogFilesByImei("86").size(), 3);
  }

  void logLargerThanTheLimitIsNotRead() {
    writeLog("big.js", "x");
    QFile big(logPath("big.js"));
    // One byte over the limit of 67108864 (64 * 1024 * 1024), the smallest size that must be
    // refused.
    QVERIFY(big.resize(LogHistoryService::kMaxLogBytes + 1));  // sparse: no disk room needed
    QString error;
    QCOMPARE(LogHistoryService::readLogFile(big.fileName(), &error), QString());
    QVERIFY2(error.startsWith(QStringLiteral("larger than 67108864 bytes")), qPrintable(error));
  }

  void shownLines_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("sent");
    // The tag is taken out of the middle and put in front. The three spaces before it and the one
    // after it stay, which makes the four spaces in the shown text.
    QTest::newRow("console's sent line") << "[14:30:15.123]   [SEND] VERSION"
                                         << "[SEND] [14:30:15.123]    VERSION" << true;
    // With a time in whole seconds the time stays in front and the added tag follows it, the
    // reverse of the row above.
    QTest::newRow("seconds-only time") << "[12:00:01] Send OK"
                                       << "[12:00:01] [SEND] Send OK" << true;
    // The text "Send" anywhere in a line with a bracket marks it as sent, even next to [RECV], and
    // the [RECV] tag stays.
    QTest::newRow("Send inside a received line") << "[14:30:16.001]   [RECV] Length: 6 Data: SendOK"
                                                 << "[SEND] [14:30:16.001]   [RECV] Length: 6 Data: SendOK" << true;
    QTest::newRow("received line") << "[14:30:16.001]   [RECV] Length: 2 Data: OK"
                                   << "[14:30:16.001]   [RECV] Length: 2 Data: OK" << false;
    // The time moves to the front, and the spaces on both sides of its old place remain as two.
    QTest::newRow("time after another bracket") << "[RECV] [09:15:00] OK"
                                                << "[09:15:00] [RECV]  OK" << false;
    // The word alone is not enough: without a bracket the line is neither marked as sent nor
    // changed.
    QTest::newRow("Send without any bracket") << "12:00:01 Send OK"
                                              << "12:00:01 Send OK" << false;
    QTest::newRow("CR LF line") << "[10:00:00] hello\r"
                                << "[10:00:00] hello" << false;
  }
  void shownLines() {
    QFETCH(QString, line);
    QFETCH(QString, shown);
    QFETCH(bool, sent);
    const QList<LogLine> lines = LogLine::parse(line);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().isSend, sent);
    QCOMPARE(lines.first().shownText(), shown);
  }

  void historyList_data() {
    QTest::addColumn<QVariant>("imei");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("the device's logs only")
        << QVariant(kHistoryImei)
        << QStringList{kHistoryImei + "_20261214100300.js", kHistoryImei + "_20261214100100.js"};
    // Only here do the stamp-only log and other devices' logs appear. The order is by change time,
    // the reverse of the writes in historyList().
    QTest::newRow("no device: every log")
        << QVariant()
        << QStringList{kHistoryImei + "0_20261214100400.js", kHistoryImei + "_20261214100300.js", "20261214100200.js",
                       kHistoryImei + "_20261214100100.js", "86-12_20261214100000.js"};
    // In file names the IMEI's "_" stands as "-", because "_" separates the IMEI from the stamp.
    // So "86_12" has to find "86-12_20261214100000.js".
    QTest::newRow("an IMEI with _ in it") << QVariant("86_12") << QStringList{"86-12_20261214100000.js"};
    QTest::newRow("the longer IMEI's own log")
        << QVariant(kHistoryImei + "0") << QStringList{kHistoryImei + "0_20261214100400.js"};
  }
  // The page lists the device's logs (never stamp-only ones, nor those of a device whose IMEI begins with this
  // one's) and shows the newest.
  void historyList() {
    QFETCH(QVariant, imei);
    QFETCH(QStringList, names);
    writeLog("2026-12-14/86-12_20261214100000.js", "other");
    writeLog("2026-12-14/" + kHistoryImei + "_20261214100100.js", "old");
    writeLog("2026-12-14/20261214100200.js", "stamp");
    writeLog("2026-12-14/" + kHistoryImei + "_20261214100300.js", "[14:30:15.123]   [SEND] VERSION\nline two");
    writeLog("2026-12-14/" + kHistoryImei + "0_20261214100400.js", "a longer IMEI");
    // An invalid QVariant becomes "no device". The device is set before the page loads its list,
    // since the list depends on it.
    useImei(imei.isValid() ? std::optional<QString>(imei.toString()) : std::nullopt);
    HistoryLogPageState state(&m_root, &testsupport::coreUi(), m_tools, [] { return answer(true); });
    testsupport::await(state._loadLogFiles());
    QCOMPARE(fileNamesOf(state.logFiles()), names);
    QCOMPARE(state.selectedFile()->baseName(), names.first());
    // True only for the first row, whose newest log has two lines and begins with a sent one.
    if (names.first() == kHistoryImei + "_20261214100300.js") {
      QCOMPARE(state.logLines().size(), 2);
      QVERIFY(state.logLines().first().isSend);
      QCOMPARE(HistoryLogPageState::titleOf(*state.selectedFile()), QStringLiteral("20261214100300.js"));
    }
  }

  void titles_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("row");
    // The title is the second piece when the name is split at "_", here "20261214100300.js" with
    // its ending. For "a_b_c.js" that piece is just "b". The row name is the whole name without
    // ".js".
    QTest::newRow("imei and stamp") << "861_20261214100300.js"
                                    << "20261214100300.js"
                                    << "861_20261214100300";
    QTest::newRow("several _") << "a_b_c.js"
                               << "b"
                               << "a_b_c";
    QTest::newRow("no _") << "20261214100200.js"
                          << "20261214100200.js"
                          << "20261214100200";
  }
  void titles() {
    QFETCH(QString, name);
    QFETCH(QString, title);
    QFETCH(QString, row);
    // Both names come from the path alone, so no file needs to exist.
    const LogHistoryFile file{logPath(name), {}};
    QCOMPARE(HistoryLogPageState::titleOf(file), title);
    QCOMPARE(HistoryLogPageState::rowNameOf(file), row);
  }

  // Deleting: a refused confirmation keeps the file; a file removed outside gives "gui_deleteFailed" and keeps the
  // list; ticks survive a single delete; the batch deletes exactly the ticked logs still there; deleting the last
  // log closes the page.
  void deleting() {
    for (int i = 0; i < 4; ++i) writeLog(QStringLiteral("d/%1_2026121410000%2.js").arg(kHistoryImei).arg(i), "x");
    bool yes = false;
    // The answer is read through a reference at each confirmation, so setting "yes" later changes
    // what the same page is told.
    HistoryLogPageState state(&m_root, &testsupport::coreUi(), m_tools, [&yes] { return answer(yes); });
    QSignalSpy closing(&state, &HistoryLogPageState::closeRequested);
    testsupport::await(state._loadLogFiles());
    QCOMPARE(state.logFiles().size(), 4);
    // A copy, because the page's own list shrinks with each deletion while the indexes below must
    // keep their meaning.
    const QList<LogHistoryFile> files = state.logFiles();  // newest first: 3, 2, 1, 0

    testsupport::await(state._deleteLogFile(files[0]));
    QVERIFY(QFile::exists(files[0].path));
    QVERIFY(m_toastLog->texts.isEmpty());

    yes = true;
    // Removed behind the page's back: the page still lists it, so the confirmed delete fails. It
    // stays missing for the batch steps further down.
    QFile::remove(files[0].path);
    testsupport::await(state._deleteLogFile(files[0]));
    QCOMPARE(m_toastLog->texts, QStringList{rootText(&m_root, "gui_deleteFailed")});
    QCOMPARE(state.logFiles().size(), 4);

    clearToasts();
    // Nothing is ticked yet, so the page only asks for a selection.
    testsupport::await(state._deleteBatchLogFiles());
    QCOMPARE(m_toastLog->texts, QStringList{rootText(&m_root, "gui_pleaseSelectLogFile")});

    state._toggleBatchManagementMode();
    state.setChecked(files[0], true);
    state.setChecked(files[1], true);
    state.setChecked(files[2], true);
    // Unticked again, which leaves files[0] and files[1] as the selection.
    state.setChecked(files[2], false);
    clearToasts();
    testsupport::await(state._deleteLogFile(files[3]));
    QCOMPARE(m_toastLog->texts, QStringList{rootText(&m_root, "gui_deleteSuccess")});
    QCOMPARE(state.selectedFiles(), (QList<LogHistoryFile>{files[0], files[1]}));
    QVERIFY(state.isChecked(files[1]));

    clearToasts();
    testsupport::await(state._deleteBatchLogFiles());  // files[0] is already gone
    // Two logs are ticked but only files[1] still exists, so the message counts 1. With files[3]
    // deleted singly before, files[2] is all that remains.
    QCOMPARE(m_toastLog->texts, QStringList{rootText(&m_root, "gui_deleteBatchLogFilesSuccess", {"1"})});
    QVERIFY(state.selectedFiles().isEmpty());
    QVERIFY(state.isBatchMode());
    QCOMPARE(state.logFiles(), QList<LogHistoryFile>{files[2]});
    QCOMPARE(closing.count(), 0);

    // Ticked logs all gone: nothing deleted, the selection stays.
    state.setChecked(files[0], true);
    clearToasts();
    testsupport::await(state._deleteBatchLogFiles());
    QCOMPARE(m_toastLog->texts, QStringList{rootText(&m_root, "gui_deleteFailed")});
    QCOMPARE(state.selectedFiles().size(), 1);

    testsupport::await(state._deleteLogFile(files[2]));
    QCOMPARE(closing.count(), 1);
    QVERIFY(state.logFiles().isEmpty());
    QVERIFY(!state.selectedFile());
  }

  // A slow read of log A that ends after B was chosen leaves B's lines; a failed read says why.
  void readsAndReveal() {
    writeLog("d/" + kHistoryImei + "_20261214100000.js", "A");
    writeLog("d/" + kHistoryImei + "_20261214100100.js", "B");
    HeldReads reads;
    // B is the newer log, so opening the page starts its read first. A is then chosen while B's
    // read is still held.
    reads.texts = {{kHistoryImei + "_20261214100000.js", "lines of A"},
                   {kHistoryImei + "_20261214100100.js", "lines of B"}};
    HistoryLogPageState state(
        &m_root, &testsupport::coreUi(), m_tools, [] { return answer(true); }, reads.reader());
    bool listed = false;
    // The lambda captures nothing and takes pointers as parameters: the lambda object is gone
    // after this statement, while the coroutine goes on. The flag is the only sign that it has
    // finished.
    [](HistoryLogPageState* s, bool* done) -> QCoro::Task<void> {
      co_await s->_loadLogFiles();
      *done = true;
    }(&state, &listed);
    // Once B's read is waiting, the list is filled, so the oldest entry can be taken from it as A.
    QTRY_COMPARE_WITH_TIMEOUT(reads.held.size(), 1, testsupport::kAwaitTimeoutMs);  // B, the newest
    const LogHistoryFile a = state.logFiles().last();
    bool aDone = false;
    [](HistoryLogPageState* s, LogHistoryFile f, bool* done) -> QCoro::Task<void> {
      co_await s->_loadLogContent(f);
      *done = true;
    }(&state, a, &aDone);
    reads.release("100000.js");
    QTRY_VERIFY_WITH_TIMEOUT(aDone, testsupport::kAwaitTimeoutMs);
    QCOMPARE(state.logLines().first().text, QStringLiteral("lines of A"));
    // B's read now ends last. Its text must be dropped, because A has been selected since;
    // otherwise B's lines would show under A's name.
    reads.release("100100.js");
    QTRY_VERIFY_WITH_TIMEOUT(listed, testsupport::kAwaitTimeoutMs);
    QCOMPARE(state.selectedFile()->path, a.path);
    QCOMPARE(state.logLines().first().text, QStringLiteral("lines of A"));

    // Made without a reader, so this page reads the real files.
    HistoryLogPageState real(&m_root, &testsupport::coreUi(), m_tools, [] { return answer(true); });
    QFile::remove(a.path);
    testsupport::await(real._loadLogContent(a));
    QVERIFY(real.logLines().isEmpty());
    QVERIFY(real.loadError().startsWith(QStringLiteral("Could not load the log: ")));
    // The Chinese interface keeps its own words.
    testsupport::useBuiltInTexts(m_language, QStringLiteral("zh"));
    // The failure text is made at each load in the language of that moment, so the load is
    // repeated after the switch.
    testsupport::await(real._loadLogContent(a));
    // English is restored before the check, so that a failure here does not leave later tests in
    // Chinese.
    testsupport::useBuiltInTexts(m_language, QStringLiteral("en"));
    QVERIFY(real.loadError().startsWith(QStringLiteral("无法加载日志内容: ")));

    real._openCurrentLogFileDir(state.logFiles().first());
    QCOMPARE(m_tools.revealed, QStringList{state.logFiles().first().path});
  }

  void panelWidth_data() {
    QTest::addColumn<double>("drag");
    QTest::addColumn<double>("window");
    QTest::addColumn<double>("drawn");
    // The panel starts 324 wide. Four tenths of 1200 is 480, so the window does not limit it.
    QTest::newRow("at start") << 0.0 << 1200.0 << 324.0;
    // 324 - 100 = 224, which is drawn at the minimum of 320.
    QTest::newRow("narrowed below 320") << -100.0 << 1200.0 << 320.0;
    QTest::newRow("widened past 400") << 300.0 << 1200.0 << 400.0;
    // 324 + 76 = 400, but four tenths of 900 is 360, and the smaller one is drawn.
    QTest::newRow("four tenths of the window") << 76.0 << 900.0 << 360.0;
    // Four tenths of 400 is 160, and this limit goes before the minimum of 320.
    QTest::newRow("narrow window: four tenths wins") << 0.0 << 400.0 << 160.0;
  }
  void panelWidth() {
    QFETCH(double, drag);
    QFETCH(double, window);
    QFETCH(double, drawn);
    HistoryLogPageState state(&m_root, &testsupport::coreUi(), m_tools, [] { return answer(true); });
    state.beginDrag(500);
    // Positions are absolute, and the width changes by their difference from the starting point
    // 500.
    state.dragTo(500 + drag);
    state.endDrag();
    // The kept width has its own range of 150 to 400, so it may be less than the 320 that is
    // drawn.
    QVERIFY(state.leftPanelWidth() >= 150 && state.leftPanelWidth() <= 400);
    QCOMPARE(state.drawnLeftPanelWidth(window), drawn);
  }
};

// The .moc file included below holds the meta-object code of a Q_OBJECT class defined in this
// source file, so it must come after the class.
KORVANE_TEST_MAIN(TestLogHistory)
#include "support/service_set.h"
#include "test_log_history.moc"
