#include "fuzz_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/app/diagnostics.h"
#include "core/startup/service_owner.h"
#include "core/util/json.h"

namespace fuzzsupport {
namespace {
// The pieces of an input are separated by this byte (rare in the seed texts, easy for the fuzzer to insert).
constexpr char kSeparator = '\x1e';

// Globals, so the leak check sees them reachable: they live until the process ends.
QTemporaryDir* g_dir = nullptr;
QCoreApplication* g_app = nullptr;
ServiceOwner* g_services = nullptr;
}  // namespace

void init() {
  static bool done = false;
  if (done) return;
  done = true;
  g_dir = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/korvane-fuzz-XXXXXX"));
  const QString dir = g_dir->path();
  QDir().mkpath(dir + QStringLiteral("/home"));
  qputenv("HOME", (dir + QStringLiteral("/home")).toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (dir + QStringLiteral("/home/.config")).toLocal8Bit());
  qputenv("KORVANE_PREFERENCES_FILE", (dir + QStringLiteral("/prefs/preferences.json")).toLocal8Bit());
  QDir::setCurrent(dir);
  // Millions of inputs would each write several lines.
  setDiagnosticSink([](const QString&) {});
  static int argc = 1;
  static char name[] = "korvane-fuzz";
  static char* argv[] = {name, nullptr};
  // Both live until the process ends: libFuzzer leaves by exit(), after which no Qt object may be torn down.
  g_app = new QCoreApplication(argc, argv);
  g_services = new ServiceOwner({}, false);
  std::atexit([] {
    delete g_dir;
    g_dir = nullptr;
  });
}

const AppServices& services() { return g_services->services(); }

QString workDir() { return g_dir ? g_dir->path() : QDir::currentPath(); }

QByteArray bytes(const uint8_t* data, size_t size) {
  return QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

QString writeFile(const QString& name, const QByteArray& content) {
  const QString path = QDir::isAbsolutePath(name) ? name : workDir() + QLatin1Char('/') + name;
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) {
    fail(QStringLiteral("cannot write ") + path);
  }
  return path;
}

void fail(const QString& what) {
  std::fprintf(stderr, "korvane-fuzz: property broken: %s\n", qPrintable(what));
  std::fflush(stderr);
  std::abort();
}

QByteArray InputPieces::next() {
  if (m_pos >= m_size) return {};
  const char* start = m_data + m_pos;
  const void* end = std::memchr(start, kSeparator, m_size - m_pos);
  const size_t length = end ? static_cast<size_t>(static_cast<const char*>(end) - start) : m_size - m_pos;
  m_pos += length + 1;
  return QByteArray(start, static_cast<qsizetype>(length));
}

int InputPieces::choose(int count) {
  if (m_pos >= m_size || count <= 0) return 0;
  return static_cast<unsigned char>(m_data[m_pos++]) % count;
}

QByteArray repeatedAnswer(const QByteArray& prefix, const QByteArray& element, InputPieces& parts) {
  if (element.isEmpty()) return {};
  const qsizetype count = qsizetype(parts.choose(256)) << 13 | qsizetype(parts.choose(256)) << 5 | parts.choose(32);
  if (count == 0 || element.size() * count > json::kMaxBytes + 1024 * 1024) return {};
  QByteArray text = prefix + '[';
  text.reserve(text.size() + (element.size() + 1) * count + 2);
  for (qsizetype i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    text += element;
  }
  text += "]}";
  return text;
}

}  // namespace fuzzsupport
