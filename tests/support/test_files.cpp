/*
 * Helpers that put files, FIFOs and device nodes on disk, build JSON and picture data of a chosen
 * size or depth, load language tables and stop a test that hangs. The writers check with Qt Test
 * macros, which mark the running test failed and return from the helper alone, so the caller goes
 * on.
 */
#include "support/test_files.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/api/language_provider.h"
#include "core/util/json.h"
#include "support/harness.h"

namespace testsupport {

void writeFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
  QCOMPARE(file.write(content), content.size());
}

void writeConfigurationFile(const QString& path, const QString& name, const QString& modelCode,
                            const QList<std::pair<QString, QString>>& configCommands) {
  Json commands = Json::array();
  for (const auto& [commandName, text] : configCommands) {
    commands.push_back(
        {{"name", commandName.toStdString()}, {"command", text.toStdString()}, {"isConfigCommand", true}});
  }
  const Json file{{"meta", {{"name", name.toStdString()}, {"modelCode", modelCode.toStdString()}}},
                  {"commands", commands}};
  writeFile(path, QByteArray::fromStdString(file.dump()));
}

// A file that can't be opened reads as "<missing>", which keeps it apart from an empty one.
QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void makeFifo(const QString& path) {
  QDir().mkpath(QFileInfo(path).path());
  QVERIFY2(mkfifo(QFile::encodeName(path).constData(), 0600) == 0, qPrintable(path));
}

QString makeDeviceOrFifo(const QString& path) {
  QDir().mkpath(QFileInfo(path).path());
  // Making a device node usually needs privileges; when mknod fails a FIFO takes the path, and the
  // returned text says which it was.
  if (mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 5)) == 0) {
    return QStringLiteral("a character device");
  }
  makeFifo(path);
  return QStringLiteral("a FIFO");
}

QString identityOf(const QString& path) {
  struct stat status {};
  // lstat describes a symbolic link itself, not its target. The mode is octal with the file type
  // in it: a regular file with 0644 permissions gives 100644.
  if (lstat(QFile::encodeName(path).constData(), &status) != 0) return QStringLiteral("<missing>");
  return QStringLiteral("mode %1, inode %2, device %3")
      .arg(status.st_mode, 0, 8)
      .arg(status.st_ino)
      .arg(quint64(status.st_rdev));
}

namespace {
// What the alarm names, written before it is set: the handler may only write it out.
char g_hangReport[1024] = "";

// Runs inside a signal handler, where formatting or allocating could deadlock, so it only writes
// the ready text and aborts.
void reportHang(int) {
  (void)!write(STDERR_FILENO, g_hangReport, strlen(g_hangReport));
  abort();
}
}  // namespace

HangGuard::HangGuard(unsigned seconds, const QString& what) {
  const QByteArray dataTag = QTest::currentDataTag() ? QByteArray("(") + QTest::currentDataTag() + ')' : "";
  const QByteArray function = QTest::currentTestFunction() ? QTest::currentTestFunction() + dataTag : "(no test)";
  const QByteArray note = what.isEmpty() ? QByteArray() : ", " + what.toUtf8();
  snprintf(g_hangReport, sizeof g_hangReport, "HangGuard: %s%s still ran after %u s (a blocking read or open?)\n",
           function.constData(), note.constData(), seconds);
  signal(SIGALRM, reportHang);
  // A process has one alarm: a second guard replaces the first one's time, and whichever ends
  // first cancels it.
  alarm(seconds);
}
HangGuard::~HangGuard() {
  alarm(0);
  signal(SIGALRM, SIG_DFL);
}

// levels 2 gives {"a": [[]], "b": 1}.
QByteArray deepJson(int levels) {
  return "{\"a\": " + QByteArray(levels, '[') + QByteArray(levels, ']') + ", \"b\": 1}";
}

// Values are the last digit of the key's number, so 12 keys end in "k10":0,"k11":1.
QByteArray wideJson(int keys) {
  QByteArray text = "{";
  text.reserve(keys * 12);
  for (int i = 0; i < keys; ++i) {
    if (i > 0) text += ',';
    text += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i % 10);
  }
  return text + '}';
}

// bytes counts the padding alone; the whole text is a little longer.
QByteArray hugeJson(qsizetype bytes) {
  return "{\"code\": 0, \"msg\": \"success\", \"data\": null, \"pad\": \"" + QByteArray(bytes, 'x') + "\"}";
}

QByteArray noisePicture(QSize size, QImage::Format pixels, const char* format, quint32 seed) {
  QImage image(size, pixels);
  // Each pixel's value is computed from the one before it, so the same seed repeats the same
  // picture, and such noise compresses poorly.
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, seed = seed * 1103515245u + 12345u);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

// count 3 with element 1 gives [1,1,1], and count 0 gives [].
QByteArray listJson(qsizetype count, const QByteArray& element) {
  QByteArray text;
  text.reserve(count * (element.size() + 1) + 2);
  text += '[';
  for (qsizetype i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    text += element;
  }
  return text + ']';
}

void useBuiltInTexts(LanguageProvider& language, const QString& code) {
  language.setLanguageTable(code,
                            json::parse(readFile(sourcePath(QStringLiteral("src/core/api/lang/%1.json").arg(code)))));
  language.setCurrentLanguageCode(code);
}

void useServerTexts(LanguageProvider& language, const QString& code) {
  Json table = json::parse(readFile(sourcePath(QStringLiteral("src/core/api/lang/%1.json").arg(code))));
  const Json server = json::parse(readFile(sourcePath(QStringLiteral("tests/fixtures/server/instruction_texts.json"))));
  // Top-level server entries replace built-in ones of the same key; a code the fixture lacks gives
  // an empty object and changes nothing.
  table.update(server.value(code.toStdString(), Json::object()));
  language.setLanguageTable(code, table);
  language.setCurrentLanguageCode(code);
}

qint64 endedProcessId() {
  QProcess ended;
  ended.start(QStringLiteral("true"), QStringList());
  if (!ended.waitForStarted()) return -1;
  // Read before the wait, because processId() is 0 once QProcess has seen the end. The wait then
  // reaps the child, so the id no longer names it.
  const qint64 id = ended.processId();
  ended.waitForFinished();
  return id;
}

}  // namespace testsupport
