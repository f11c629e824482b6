#pragma once
// Small file fixtures for tests that work in their temporary working directory.
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <utility>

class LanguageProvider;

namespace testsupport {

// Writes content to path (relative to the working directory), creating its folders; fails the test when it cannot.
void writeFile(const QString& path, const QByteArray& content);
// Writes a configuration file to path: its meta name and model code, then configuration commands (name, command
// text) in that order.
void writeConfigurationFile(const QString& path, const QString& name, const QString& modelCode,
                            const QList<std::pair<QString, QString>>& configCommands);
// The whole file, or "<missing>" when it cannot be read.
QByteArray readFile(const QString& path);
// Puts a FIFO at path (creating its folders) where the tool expects a file; fails the test when it cannot.
void makeFifo(const QString& path);
// Puts a node of the zero device at path (creating its folders) where the test may make one (as root), else a
// FIFO; returns what it made: "a character device" or "a FIFO". Fails the test when it can make neither.
QString makeDeviceOrFifo(const QString& path);
// The kind and identity of what stands at path (links not followed): the same text while the same thing stays.
QString identityOf(const QString& path);
// While alive, a read that blocks (a FIFO opened as a file) ends the test process after `seconds` instead of
// hanging it until the CTest time-out, naming the test function and data row (and what, if given) that hung.
class HangGuard {
 public:
  explicit HangGuard(unsigned seconds = 30, const QString& what = {});
  ~HangGuard();
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;
};

// Valid JSON texts beyond the tool's reader limits, as a hostile server or a damaged file holds them.
// {"a": levels nested lists, "b": 1}: the deep value is followed by another key.
// The id of a process that has already ended (for files named after a process that no longer runs).
qint64 endedProcessId();

QByteArray deepJson(int levels);
// One object of `keys` keys "k0", "k1", ... with small integer values.
QByteArray wideJson(int keys);
// {"code": 0, "msg": "success", "data": null, "pad": "xxx..."} of at least `bytes` bytes.
QByteArray hugeJson(qsizetype bytes);
// A picture of noise (pixels from a fixed seed: the same bytes every run) written in format ("PNG", "JPEG", "BMP"):
// noise hardly compresses, so half a compressed stream of it still holds part of the picture.
QByteArray noisePicture(QSize size, QImage::Format pixels, const char* format, quint32 seed);
// A list of `count` copies of element: many small values ("0", "[]") in little text.
QByteArray listJson(qsizetype count, const QByteArray& element);
// Gives language the tool's built-in texts of code (src/core/api/lang/<code>.json) and makes code current.
void useBuiltInTexts(LanguageProvider& language, const QString& code);
// The texts the fake server gives for code: the built-in ones and those of the fixtures' instruction keys.
void useServerTexts(LanguageProvider& language, const QString& code);

}  // namespace testsupport
