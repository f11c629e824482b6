// Fake configuration server: serves the endpoints from fixture files on 127.0.0.1 and prints its port.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

#include "fake_config_server.h"

// Builds one server object from the command line, loads its fixtures and only then listens, so a
// fixture failure ends the process before a port is opened. After that the Qt event loop drives
// the server until the application quits. Exit code 2 means the fixtures failed to load, 3 that
// listening failed.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Configuration server stand-in for tests and trials."));
  parser.addHelpOption();
  const QCommandLineOption fixtures(QStringLiteral("fixtures"), QStringLiteral("Fixture folder."),
                                    QStringLiteral("dir"), QStringLiteral(KORVANE_FAKE_SERVER_FIXTURES));
  const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port (0: any free one)."),
                                QStringLiteral("port"), QStringLiteral("0"));
  const QCommandLineOption prefix(QStringLiteral("prefix"), QStringLiteral("API prefix."), QStringLiteral("prefix"),
                                  QStringLiteral("/client"));
  const QCommandLineOption recordFile(QStringLiteral("record"),
                                      QStringLiteral("Also write every request as a JSON line to this file."),
                                      QStringLiteral("file"));
  const QCommandLineOption files(QStringLiteral("files"),
                                 QStringLiteral("Folder of the files a plain GET downloads (default: fixtures/files)."),
                                 QStringLiteral("dir"));
  parser.addOptions({fixtures, port, prefix, recordFile, files});
  // Ends the process itself on "--help" or an unknown option, so nothing below runs then.
  parser.process(app);

  FakeConfigServer server(parser.value(fixtures), parser.value(prefix), parser.value(recordFile));
  // The option has no default value and the setter stores whatever it gets, so an unconditional
  // call would set an empty folder.
  if (parser.isSet(files)) server.setFilesDir(parser.value(files));
  const QString error = server.load();
  if (!error.isEmpty()) {
    std::fprintf(stderr, "fake-config-server: %s\n", error.toLocal8Bit().constData());
    return 2;
  }
  if (!server.listen(static_cast<quint16>(parser.value(port).toUInt()))) {
    std::fprintf(stderr, "fake-config-server: cannot listen\n");
    return 3;
  }
  // With port 0 the system picks the number, so it is read back after listening.
  std::printf("PORT %u\n", static_cast<unsigned>(server.port()));
  // Piped output is usually block-buffered and exec() blocks, so without the flush a waiting
  // parent process might not see the port.
  std::fflush(stdout);
  std::fprintf(stderr, "fake-config-server: http://127.0.0.1:%u%s\n", static_cast<unsigned>(server.port()),
               parser.value(prefix).toLocal8Bit().constData());
  return app.exec();
}
