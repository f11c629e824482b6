#pragma once
// Runs tools/fake-config-server as a child process for one test and talks to its control requests.
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTcpSocket>
#include <QTest>

#include "core/util/json.h"
#include "support/child_process.h"
#include "support/harness.h"

// What the tool sends for the fixture login tech01 / fake-pass-01: the password's lower-case MD5.
inline const QString kTech01Digest = QStringLiteral("a581fed41b869d8c80fa935d1cac7688");

class FakeServerProcess {
 public:
  FakeServerProcess() {
    m_process.setProgram(testsupport::binary(QStringLiteral("fake-config-server")));
    m_process.setArguments(
        {QStringLiteral("--fixtures"), testsupport::sourcePath(QStringLiteral("tests/fixtures/server"))});
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    testsupport::endWithThisProgram(m_process);
    m_process.start();
    if (!m_process.waitForStarted(5000)) return;
    QByteArray out;
    while (!out.contains('\n') && m_process.waitForReadyRead(5000)) out += m_process.readAllStandardOutput();
    if (out.startsWith("PORT ")) m_port = static_cast<quint16>(out.mid(5).trimmed().toUInt());
  }
  ~FakeServerProcess() {
    m_process.kill();
    m_process.waitForFinished(3000);
  }

  // A fixture file the server serves (its counts change as fixtures grow).
  static Json fixture(const QString& name) {
    QFile file(testsupport::sourcePath(QStringLiteral("tests/fixtures/server/") + name));
    return file.open(QIODevice::ReadOnly) ? json::parse(file.readAll()) : Json();
  }

  // The command texts of a configuration file of the server's files folder ("files/cloud/night_mode.json"), in file
  // order; configuration commands only when configOnly.
  static QStringList fixtureCommandTexts(const QString& name, bool configOnly = false) {
    QStringList texts;
    const Json file = fixture(name);
    if (!file.is_object() || !file.contains("commands") || !file["commands"].is_array()) return texts;
    for (const Json& command : file["commands"]) {
      if (!configOnly || command.value("isConfigCommand", false) == true) texts << json::stringOr(command, "command");
    }
    return texts;
  }

  bool isRunning() const { return m_port != 0; }
  quint16 port() const { return m_port; }
  qint64 pid() const { return m_process.processId(); }
  QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

  // Every API request the server has received, oldest first.
  Json requests() { return control("requests"); }
  Json lastRequest() {
    const Json all = requests();
    return all.empty() ? Json() : all.back();
  }
  void reset() { control("reset", Json::object()); }
  // {"path", "status", "body" | "rawBody" | "bodyParts", "contentType", "replace" ({from: to} in the reply's body),
  // "delayMs", "close", "stall", "cut", "encoding" ("deflate" | "chunked"), "hold", "dripMs", "times"}
  void rule(const Json& ruleJson) { control("rule", ruleJson); }
  // Sends the replies that "hold" rules kept back; their number.
  int release() {
    const Json reply = control("release", Json::object());
    return reply.is_object() ? reply.value("released", 0) : -1;
  }
  // The folder a plain GET outside the API serves files from ("" for the fixtures' own).
  void files(const QString& dir) { control("files", Json{{"dir", dir.toStdString()}}); }
  // A port whose connections never complete.
  quint16 stallPort() { return static_cast<quint16>(control("stall-port", Json::object()).value("port", 0)); }
  // Stops the server: its port refuses connections afterwards.
  void stop() {
    m_process.kill();
    m_process.waitForFinished(3000);
  }

 private:
  Json control(const char* what, const Json& body = nullptr) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_port);
    if (!socket.waitForConnected(3000)) return nullptr;
    const QByteArray payload = body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump());
    socket.write("POST /__fake/" + QByteArray(what) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                 QByteArray::number(payload.size()) + "\r\n\r\n" + payload);
    QByteArray reply;
    qsizetype expected = -1;
    while (socket.waitForReadyRead(3000)) {
      reply += socket.readAll();
      const qsizetype headerEnd = reply.indexOf("\r\n\r\n");
      if (headerEnd < 0) continue;
      if (expected < 0) {
        const qsizetype at = reply.toLower().indexOf("content-length:");
        expected = headerEnd + 4 + reply.mid(at + 15, reply.indexOf('\r', at) - at - 15).trimmed().toLongLong();
      }
      if (reply.size() >= expected) break;
    }
    return json::parse(reply.mid(reply.indexOf("\r\n\r\n") + 4));
  }

  QProcess m_process;
  quint16 m_port = 0;
};
