#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>

class QFile;
class QTcpServer;
class QTcpSocket;

using Json = nlohmann::ordered_json;

// The configuration server's endpoints on 127.0.0.1, answered from fixture files. Every request is recorded;
// control requests under "/__fake/" add rules (delay, status, body, replace, close, stall, cut, hold, drip, and
// the framing: encoding, transferEncoding, contentLength), release the held replies, list the record and reset.
// A GET outside the API prefix is a plain file download from the files folder (fixtures/files unless a test
// names its own through "--files" or "/__fake/files"), found by its path without the query; in a ".json" file
// every "http://127.0.0.1/" address gets this server's own port.
class FakeConfigServer : public QObject {
  Q_OBJECT
 public:
  FakeConfigServer(const QString& fixtureDir, const QString& apiPrefix, const QString& recordFile,
                   QObject* parent = nullptr);
  ~FakeConfigServer() override;

  // Loads the fixtures; "" or the failure.
  QString load();
  bool listen(quint16 port);
  quint16 port() const;
  // Records as served (cloud files, instruction types): a fixture's "http://127.0.0.1/..." address under key gets
  // this server's own port.
  Json withOwnPort(Json rows, const char* key) const;
  void setFilesDir(const QString& dir) { m_filesDir = dir; }

 private:
  struct Request {
    QByteArray method;
    QByteArray target;
    QByteArray path;  // as sent (percent-encoded)
    QByteArray query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray header(const QByteArray& name) const;
  };
  struct Reply {
    int status = 200;
    QByteArray contentType = "application/json;charset=UTF-8";
    QByteArray body;
  };
  struct Rule {
    QByteArray path;  // empty: any API request
    int times = 1;    // < 0: unlimited
    int delayMs = 0;
    bool close = false;
    bool stall = false;
    bool cut = false;       // the reply's body stops half-way and the connection closes
    bool noLength = false;  // no Content-Length: the body ends when the connection closes
    int pauseMs = 0;        // > 0: the body's first half, then this pause, then the rest
    bool hold = false;      // the reply waits for the control request "release"
    int dripMs = 0;         // > 0: a chunked answer of one blank every dripMs, never ending
    // "deflate": the body goes compressed (Content-Encoding); "chunked": in one chunk while a Content-Length still
    // declares the whole body. With cut: a short answer that a client may take for a whole one.
    QByteArray encoding;
    // A Transfer-Encoding sent as given ("gzip, chunked"), the body coded as it says, without a Content-Length.
    QByteArray transferEncoding;
    // Content-Length lines sent as given ("1x0", "-5", or "20" then "73") in place of the body's own; the whole
    // body follows and the connection closes.
    QList<QByteArray> contentLength;
    // Texts replaced in the reply's body (from → to), as a server that hands out other addresses (file://).
    QList<QPair<QByteArray, QByteArray>> replace;
    std::optional<Reply> reply;
  };
  struct Connection {
    QByteArray buffer;
  };

  void onNewConnection();
  void onReadyRead(QTcpSocket* socket);
  // A whole request at the front of buffer is taken off it.
  static std::optional<Request> takeRequest(QByteArray& buffer);
  void handle(QTcpSocket* socket, const Request& request);
  Reply control(const Request& request);
  Reply api(const Request& request);
  // A file of the files folder, or the API.
  Reply serve(const Request& request);
  Reply file(const Request& request) const;
  void record(const Request& request);
  // The reply framed as the rule says (cut, without a length, paused, encoded), or plainly.
  static void send(QTcpSocket* socket, const Reply& reply, const Rule& how);
  static void send(QTcpSocket* socket, const Reply& reply);
  static void drip(QTcpSocket* socket, int everyMs);
  static Reply jsonReply(const Json& body, int status = 200);
  static Reply envelope(const Json& data, int code = 0, const QString& msg = QStringLiteral("success"));
  Json multipartParts(const Request& request) const;
  // Cloud uploads: the content of each uploaded file, served at the path of its "fileUrl".
  Reply upload(const Request& request);
  std::optional<Reply> uploadedFile(const Request& request) const;
  bool authorized(const Request& request) const;
  quint16 openStalledListener();
  void resetStores();

  QString m_fixtureDir;
  QString m_filesDir;
  QByteArray m_apiPrefix;
  QTcpServer* m_server;
  QHash<QTcpSocket*, Connection> m_connections;
  QList<Rule> m_rules;
  Json m_records = Json::array();
  QFile* m_recordFile = nullptr;
  QList<QTcpServer*> m_stalled;
  QList<QTcpSocket*> m_stallFillers;
  // The replies of held requests, sent on "release".
  QList<std::function<void()>> m_held;

  Json m_users, m_languages, m_models, m_status, m_instructions, m_types, m_seedShortcuts, m_cloud;
  // The texts of the instructions' keys per language, served with the tool's own texts.
  Json m_instructionTexts;
  Json m_shortcuts, m_files;
  // Path of a cloud file's "fileUrl" → the content last uploaded for it.
  QHash<QByteArray, QByteArray> m_uploaded;
  qint64 m_nextId = 9000;
};
