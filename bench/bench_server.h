#pragma once
// What a benchmark against the fake server in-process needs around it: a temporary working directory with its own
// preferences and a folder of the server's fixtures, the server answering on a free port of 127.0.0.1, and the API
// client pointed at it. Made in main, after the application; it holds the directory and the server until it goes.
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

#include "core/api/api_client.h"
#include "core/app/preferences.h"
#include "fake_config_server.h"

class BenchServer {
 public:
  // The fixtures the server serves: the test fixtures copied as they are, or as the benchmark changes them.
  using Fixtures = std::function<bool(const QString& from, const QString& to)>;

  // fixtures fills the server's folder (to) from the test fixtures (from); ready() tells whether all went well.
  explicit BenchServer(const Fixtures& fixtures = copyFixtures)
      : m_server(m_dir.filePath(QStringLiteral("fixtures")), QStringLiteral("/client"), QString()) {
    QDir::setCurrent(m_dir.path());
    QDir().mkpath(QStringLiteral("fixtures"));
    Preferences::instance().setFilePath(m_dir.filePath(QStringLiteral("preferences.json")));
    if (!fixtures(QStringLiteral(KORVANE_SOURCE_DIR "/tests/fixtures/server"),
                  m_dir.filePath(QStringLiteral("fixtures")))) {
      std::fprintf(stderr, "cannot write the fixtures\n");
      return;
    }
    if (const QString failure = m_server.load(); !failure.isEmpty() || !m_server.listen(0)) {
      std::fprintf(stderr, "the fake server did not start: %s\n", qPrintable(failure));
      return;
    }
    ApiClient::instance().updateBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.port()));
    m_ready = true;
  }

  bool ready() const { return m_ready; }

  // The files of the test fixtures' folder, copied as they are.
  static bool copyFixtures(const QString& from, const QString& to) {
    for (const QString& name : QDir(from).entryList(QDir::Files)) {
      if (!QFile::copy(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name)) return false;
    }
    return true;
  }

 private:
  QTemporaryDir m_dir;
  FakeConfigServer m_server;
  bool m_ready = false;
};
