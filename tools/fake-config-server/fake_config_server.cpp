/*
 * Answers a small HTTP/1.1 configuration API and plain file requests on the loopback address from
 * JSON fixtures, records what clients send, and can be told to delay, damage or withhold its
 * replies. Bytes gather per connection until a whole request can be cut out; control paths are
 * then answered directly, while other requests are recorded, matched against the rules and served.
 * The API handlers work on in-memory copies of the fixtures, so changes made by clients last until
 * a reset. Call load() before listen(), since the handlers read what load() fills and the
 * addresses in replies need the listening port.
 */
#include "fake_config_server.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <utility>

namespace {

// Paths under this prefix are answered before recording and rule matching, so control traffic
// neither shows up in the records nor uses up a rule.
const QByteArray kControl = "/__fake/";

// The last argument turns parse exceptions off: malformed or empty input gives a discarded value,
// so callers must test is_discarded() or the expected type before they use it.
Json parseJson(const QByteArray& bytes) {
  return Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
}

std::string text(const QByteArray& bytes) { return bytes.toStdString(); }

// A code outside the list still gets a word, so a rule may set any status, such as 418, without an
// entry here.
QByteArray reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// The tool's built-in texts of a language (the resource it ships); an empty table for any other code.
Json builtInTexts(const std::string& lang) {
  QFile file(QStringLiteral(":/assets/lang/") + QString::fromStdString(lang) + QStringLiteral(".json"));
  if (lang.empty() || !file.open(QIODevice::ReadOnly)) return Json::object();
  const Json table = parseJson(file.readAll());
  return table.is_object() ? table : Json::object();
}

// A missing key, a null and a value of another type all give the empty string, so a caller that
// treats empty as a match has to rule that case out first.
std::string stringField(const Json& object, const char* key) {
  auto it = object.find(key);
  return (it != object.end() && it->is_string()) ? it->get<std::string>() : std::string();
}

// The tool sends a password only as the lower-case hexadecimal MD5 of its UTF-8 bytes.
std::string md5Hex(const std::string& text) {
  return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5).toHex().toStdString();
}

// One chunk and the last one.
QByteArray chunk(const QByteArray& body) {
  // The size line is hexadecimal: a 26-byte body is sent as 1a, CRLF, the 26 bytes, CRLF, and then
  // the zero-size chunk that ends the message.
  return QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n0\r\n\r\n";
}

// The gzip member of body (RFC 1952): the raw deflate stream inside qCompress's zlib one, with gzip's own header
// and trailer (CRC-32 and length).
QByteArray gzip(const QByteArray& body) {
  // Bitwise CRC-32, low bit first: the register starts as all ones and is inverted at the end.
  // Both steps belong to the checksum gzip readers verify.
  quint32 crc = 0xffffffffu;
  for (const char byte : body) {
    crc ^= uchar(byte);
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xedb88320u ^ (crc >> 1) : crc >> 1;
  }
  crc ^= 0xffffffffu;
  // qCompress puts a four-byte length of its own before the zlib stream, and mid(4) drops it.
  const QByteArray zlib = qCompress(body).mid(4);
  // The explicit length is needed because the header contains zero bytes, at which a plain C
  // string would end.
  QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  // Takes off the two-byte zlib header and the four-byte Adler-32 trailer, six bytes in all: a
  // 20-byte stream leaves 14 bytes of raw deflate data.
  out += zlib.mid(2, zlib.size() - 6);
  // Both trailer values go out lowest byte first: a length of 300 (0x12c) becomes 2c 01 00 00.
  for (const quint32 value : {crc, quint32(body.size())}) {
    for (int shift = 0; shift < 32; shift += 8) out += char((value >> shift) & 0xff);
  }
  return out;
}

// body coded by each transfer coding in turn ("gzip, chunked"); a coding it does not know leaves it as it is.
QByteArray transferCoded(QByteArray body, const QByteArray& codings) {
  // The order of the list matters, as each coding wraps the result of the one before: "gzip,
  // chunked" compresses first and then frames the compressed bytes.
  for (const QByteArray& coding : codings.split(',')) {
    const QByteArray name = coding.trimmed().toLower();
    if (name == "gzip") body = gzip(body);
    if (name == "deflate") body = qCompress(body).mid(4);
    if (name == "chunked") body = chunk(body);
  }
  return body;
}

}  // namespace

// Compares names without regard to case and returns the first match. An absent header and an empty
// one look the same to the caller.
QByteArray FakeConfigServer::Request::header(const QByteArray& name) const {
  for (const auto& [n, v] : headers) {
    if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
  }
  return {};
}

// Only sets up paths and the signal connection; nothing is read from the fixtures and no port is
// open until load() and listen() are called.
FakeConfigServer::FakeConfigServer(const QString& fixtureDir, const QString& apiPrefix, const QString& recordFile,
                                   QObject* parent)
    : QObject(parent),
      m_fixtureDir(fixtureDir),
      m_filesDir(QDir(fixtureDir).filePath(QStringLiteral("files"))),
      m_apiPrefix(apiPrefix.toUtf8()),
      m_server(new QTcpServer(this)) {
  if (!recordFile.isEmpty()) {
    m_recordFile = new QFile(recordFile, this);
    // Truncated at start, so the file holds the requests of one run. A reset through the control
    // path clears the records in memory but not this file.
    m_recordFile->open(QIODevice::WriteOnly | QIODevice::Truncate);
  }
  connect(m_server, &QTcpServer::newConnection, this, &FakeConfigServer::onNewConnection);
}

FakeConfigServer::~FakeConfigServer() = default;

// Returns an empty string on success, otherwise the file name and the reason. It stops at the
// first file that fails, when the earlier targets are already replaced but the working stores are
// not yet rebuilt.
QString FakeConfigServer::load() {
  struct Item {
    const char* file;
    Json* target;
  };
  const Item items[] = {{"users.json", &m_users},
                        {"languages.json", &m_languages},
                        {"models.json", &m_models},
                        {"status.json", &m_status},
                        {"instructions.json", &m_instructions},
                        {"instruction_types.json", &m_types},
                        {"instruction_texts.json", &m_instructionTexts},
                        {"shortcuts.json", &m_seedShortcuts},
                        {"cloud_files.json", &m_cloud}};
  for (const Item& item : items) {
    QFile file(QDir(m_fixtureDir).filePath(QString::fromLatin1(item.file)));
    if (!file.open(QIODevice::ReadOnly)) return file.fileName() + QStringLiteral(": ") + file.errorString();
    *item.target = parseJson(file.readAll());
    if (item.target->is_discarded()) return file.fileName() + QStringLiteral(": not JSON");
  }
  resetStores();
  return {};
}

// Copies the seeds, so later edits and deletions never reach them. m_nextId is not turned back, so
// entries created after a reset get fresh ids.
void FakeConfigServer::resetStores() {
  m_shortcuts = m_seedShortcuts;
  m_files = m_cloud.value("files", Json::array());
  m_uploaded.clear();
}

// Port 0 lets the system choose a free port; port() then tells which one it was.
bool FakeConfigServer::listen(quint16 port) { return m_server->listen(QHostAddress::LocalHost, port); }

quint16 FakeConfigServer::port() const { return m_server->serverPort(); }

Json FakeConfigServer::withOwnPort(Json rows, const char* key) const {
  const std::string bare = "http://127.0.0.1/";
  const std::string own = "http://127.0.0.1:" + std::to_string(port()) + "/";
  for (Json& row : rows) {
    if (!row.is_object() || !row.contains(key) || !row[key].is_string()) continue;
    const std::string url = row[key].get<std::string>();
    if (url.rfind(bare, 0) == 0) row[key] = own + url.substr(bare.size());
  }
  return rows;
}

void FakeConfigServer::onNewConnection() {
  // Takes every waiting connection, since several may have queued up by the time the signal is
  // handled.
  while (QTcpSocket* socket = m_server->nextPendingConnection()) {
    m_connections.insert(socket, Connection());
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
      // The entry goes before the socket is deleted; a missing entry is how onReadyRead knows that
      // the connection has ended.
      m_connections.remove(socket);
      socket->deleteLater();
    });
  }
}

// A request may arrive over several reads and one read may hold several requests, so the bytes are
// appended to the connection's buffer and complete requests are taken until none is left.
void FakeConfigServer::onReadyRead(QTcpSocket* socket) {
  auto it = m_connections.find(socket);
  if (it == m_connections.end()) return;
  it->buffer += socket->readAll();
  while (auto request = takeRequest(it->buffer)) {
    handle(socket, *request);
    // Handling a request can abort the socket, which runs the disconnected handler and removes the
    // entry at once. The old iterator would then be invalid, so the entry is looked up again.
    it = m_connections.find(socket);
    if (it == m_connections.end()) return;
  }
}

// Returns nothing and leaves the buffer as it is while the header or body is incomplete, so the
// next read can try again from the start. On success exactly one request is removed from the
// front.
std::optional<FakeConfigServer::Request> FakeConfigServer::takeRequest(QByteArray& buffer) {
  const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
  if (headerEnd < 0) return std::nullopt;
  // Splitting at the line feed leaves a carriage return at the end of each line; the trimmed()
  // calls below remove it.
  const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
  Request request;
  // value() gives an empty array for a missing part, so a malformed request line leads to an empty
  // method or target instead of an index out of range.
  const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
  request.method = first.value(0);
  request.target = first.value(1);
  const qsizetype question = request.target.indexOf('?');
  request.path = question < 0 ? request.target : request.target.left(question);
  request.query = question < 0 ? QByteArray() : request.target.mid(question + 1);
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const qsizetype colon = lines[i].indexOf(':');
    if (colon > 0) request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
  }
  // A missing or non-numeric length counts as 0, a request without a body. With the header ending
  // at 100 and a length of 20, the buffer must hold 124 bytes; what follows them belongs to the
  // next request.
  const qsizetype length = request.header("Content-Length").toLongLong();
  if (buffer.size() < headerEnd + 4 + length) return std::nullopt;
  request.body = buffer.mid(headerEnd + 4, length);
  buffer.remove(0, headerEnd + 4 + length);
  return request;
}

// At most one rule applies to a request: the first in the list whose path is empty or equal to the
// request's path, which excludes the query. Without a match the request is served normally.
void FakeConfigServer::handle(QTcpSocket* socket, const Request& request) {
  if (request.path.startsWith(kControl)) {
    send(socket, control(request));
    return;
  }
  record(request);
  for (qsizetype i = 0; i < m_rules.size(); ++i) {
    Rule& rule = m_rules[i];
    if (!rule.path.isEmpty() && rule.path != request.path) continue;
    // A copy, because removeAt below may destroy the rule that the reference names, and because
    // the reply may be finished long after this call.
    const Rule applied = rule;
    // A rule with times 2 serves two requests and is removed on the second. A count of 0 or less
    // is never counted down, so that rule stays until a reset.
    if (rule.times > 0 && --rule.times == 0) m_rules.removeAt(i);
    // The connection stays open without an answer; the request has been recorded and the rule's
    // count used all the same.
    if (applied.stall) return;
    if (applied.dripMs > 0) {
      drip(socket, applied.dripMs);
      return;
    }
    // Served now even if the reply is sent later, so a delayed or held reply shows the stores as
    // they were when the request came. A rule with its own reply skips serve(), so such a request
    // changes no store.
    Reply reply = applied.reply ? *applied.reply : serve(request);
    // Done before send() measures the body, so the length it computes fits the replaced text.
    for (const auto& [from, to] : applied.replace) reply.body.replace(from, to);
    // The client may go away before a delayed or held reply is due; the pointer is then null and
    // finish does nothing.
    QPointer<QTcpSocket> target(socket);
    auto finish = [target, reply, applied] {
      if (!target) return;
      // The request has already been served here, so a closed upload, for example, is stored
      // although the client gets no answer.
      if (applied.close) {
        target->abort();
      } else {
        send(target, reply, applied);
      }
    };
    // Hold takes precedence over a delay: a held reply waits for a release or reset request,
    // however long that takes.
    if (applied.hold) {
      m_held.append(finish);
    } else if (applied.delayMs > 0) {
      QTimer::singleShot(applied.delayMs, this, finish);
    } else {
      finish();
    }
    return;
  }
  send(socket, serve(request));
}

// Uploaded content is looked up before the fixture files, so an upload hides a fixture at the same
// address. Requests outside the API prefix that are not GET go on to api(), which answers 404.
FakeConfigServer::Reply FakeConfigServer::serve(const Request& request) {
  if (request.method == "GET" && !request.path.startsWith(m_apiPrefix)) {
    if (std::optional<Reply> uploaded = uploadedFile(request)) return *uploaded;
    return file(request);
  }
  return api(request);
}

FakeConfigServer::Reply FakeConfigServer::file(const Request& request) const {
  Reply reply;
  reply.contentType = "application/octet-stream";
  // Decoded before the checks below, so an encoded parent segment such as %2e%2e is seen as "..".
  const QString path = QUrl::fromPercentEncoding(request.path);
  const QString full = QDir::cleanPath(m_filesDir + QLatin1Char('/') + path);
  QFile file(full);
  if (path.split(QLatin1Char('/')).contains(QStringLiteral("..")) || !full.startsWith(QDir::cleanPath(m_filesDir)) ||
      !QFileInfo(full).isFile() || !file.open(QIODevice::ReadOnly)) {
    reply.status = 404;
    reply.body = "not found";
    return reply;
  }
  reply.body = file.readAll();
  // Only JSON files have this server's port written into their addresses; other files go out byte
  // for byte.
  if (full.endsWith(QLatin1String(".json"))) {
    reply.contentType = "application/json;charset=UTF-8";
    reply.body.replace("http://127.0.0.1/", "http://127.0.0.1:" + QByteArray::number(port()) + '/');
  }
  return reply;
}

// Header names are stored in lower case and a repeated name keeps its last value. "json" is null
// when the body does not parse, while "body" has the raw text in either case. The sequence number
// comes from the list's size, so it starts at 1 again after a reset.
void FakeConfigServer::record(const Request& request) {
  Json entry = Json::object();
  entry["seq"] = m_records.size() + 1;
  entry["method"] = text(request.method);
  entry["path"] = text(request.path);
  entry["query"] = text(request.query);
  Json headers = Json::object();
  for (const auto& [name, value] : request.headers) headers[text(name.toLower())] = text(value);
  entry["headers"] = headers;
  entry["body"] = text(request.body);
  const Json body = parseJson(request.body);
  entry["json"] = body.is_discarded() ? Json(nullptr) : body;
  entry["multipart"] = multipartParts(request);
  m_records.push_back(entry);
  if (m_recordFile) {
    m_recordFile->write(QByteArray::fromStdString(entry.dump()) + '\n');
    // Flushed after each entry, so another process can follow the file while the server runs.
    m_recordFile->flush();
  }
}

// Gives null for a request that is not multipart and an array otherwise. Iterating over null
// yields nothing, so upload() simply finds no parts then.
Json FakeConfigServer::multipartParts(const Request& request) const {
  const QByteArray type = request.header("Content-Type");
  const qsizetype at = type.indexOf("boundary=");
  if (!type.startsWith("multipart/form-data") || at < 0) return nullptr;
  QByteArray boundary = type.mid(at + 9);
  if (boundary.startsWith('"')) boundary = boundary.mid(1, boundary.size() - 2);
  const QByteArray delimiter = "--" + boundary;
  Json parts = Json::array();
  qsizetype pos = request.body.indexOf(delimiter);
  while (pos >= 0) {
    pos += delimiter.size();
    // Two hyphens directly after the delimiter mark the end of the whole body.
    if (request.body.mid(pos, 2) == "--") break;
    pos += 2;  // CRLF after the delimiter
    // The CRLF before a delimiter belongs to the delimiter, not to the content; searching for both
    // together keeps it out of the part's value. A part without a following delimiter is dropped.
    const qsizetype next = request.body.indexOf("\r\n" + delimiter, pos);
    if (next < 0) break;
    const QByteArray part = request.body.mid(pos, next - pos);
    const qsizetype split = part.indexOf("\r\n\r\n");
    const QByteArray head = split < 0 ? part : part.left(split);
    const QByteArray content = split < 0 ? QByteArray() : part.mid(split + 4);
    Json entry = Json::object();
    for (const QByteArray& line : head.split('\n')) {
      const QByteArray l = line.trimmed();
      if (l.toLower().startsWith("content-disposition:")) {
        for (const QByteArray& attr : l.split(';')) {
          const QByteArray a = attr.trimmed();
          if (a.startsWith("name=")) entry["name"] = text(a.mid(5).replace('"', ""));
          if (a.startsWith("filename=")) entry["filename"] = text(a.mid(9).replace('"', ""));
        }
      } else if (l.toLower().startsWith("content-type:")) {
        entry["contentType"] = text(l.mid(13).trimmed());
      }
    }
    entry["value"] = text(content);
    parts.push_back(entry);
    // Skips only the CRLF, which leaves pos at the delimiter itself, where the loop expects it: a
    // match at 100 gives 102.
    pos = next + 2;
  }
  return parts;
}

void FakeConfigServer::send(QTcpSocket* socket, const Reply& reply) { send(socket, reply, Rule()); }

// Builds the header from the whole body and applies the rule afterwards, so what is announced and
// what is sent can differ on purpose. With a default rule it is an ordinary keep-alive reply with
// its length.
void FakeConfigServer::send(QTcpSocket* socket, const Reply& reply, const Rule& how) {
  // qCompress puts the length in front of a zlib stream, which is what "deflate" names.
  const QByteArray whole = how.encoding == "deflate" ? qCompress(reply.body).mid(4) : reply.body;
  const bool chunked = how.encoding == "chunked";
  // A transfer coding or lengths given by the rule replace the computed Content-Length.
  const bool noLength = how.noLength || !how.transferEncoding.isEmpty() || !how.contentLength.isEmpty();
  // A body that no length or last chunk ends, ends with the connection.
  const bool endsAtClose = how.noLength || !how.contentLength.isEmpty() ||
                           (!how.transferEncoding.isEmpty() && !how.transferEncoding.contains("chunked"));
  // A cut reply also closes the connection, but the Connection header below follows endsAtClose
  // alone, so a cut by itself is still announced as keep-alive.
  const bool close = how.cut || endsAtClose;
  QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason(reply.status) + "\r\n";
  if (!reply.contentType.isEmpty()) out += "Content-Type: " + reply.contentType + "\r\n";
  if (!noLength) out += "Content-Length: " + QByteArray::number(whole.size()) + "\r\n";
  // Each value gets a header line of its own, so a list of two sends two, which may contradict
  // each other or the body.
  for (const QByteArray& length : how.contentLength) out += "Content-Length: " + length + "\r\n";
  if (how.encoding == "deflate") out += "Content-Encoding: deflate\r\n";
  if (chunked) out += "Transfer-Encoding: chunked\r\n";
  if (!how.transferEncoding.isEmpty()) out += "Transfer-Encoding: " + how.transferEncoding + "\r\n";
  out += endsAtClose ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
  // The length above is that of the whole body: with cut, a 100-byte body is announced as 100, but
  // 50 bytes follow before the connection closes.
  QByteArray body = how.cut ? whole.left(whole.size() / 2) : whole;
  if (!how.transferEncoding.isEmpty()) body = transferCoded(body, how.transferEncoding);
  if (chunked) body = chunk(body);
  if (how.pauseMs > 0) {
    // A body that arrives in two parts with a pause between, so a client sees it part-way however fast it reads.
    const qsizetype half = body.size() / 2;
    socket->write(out + body.left(half));
    QPointer<QTcpSocket> target(socket);
    // The socket is the timer's context, so the second part is dropped if the socket is deleted
    // during the pause. For a 5-byte body 2 bytes go first and 3 later.
    QTimer::singleShot(how.pauseMs, socket, [target, rest = body.mid(half), close] {
      if (!target) return;
      target->write(rest);
      if (close) target->disconnectFromHost();
    });
    return;
  }
  socket->write(out + body);
  // Unlike abort(), this lets the bytes already written go out before the connection closes.
  if (close) socket->disconnectFromHost();
}

void FakeConfigServer::drip(QTcpSocket* socket, int everyMs) {
  // A valid JSON answer that never ends: one blank per chunk, each soon enough to keep an idle time-out away.
  socket->write(
      "HTTP/1.1 200 OK\r\nContent-Type: application/json;charset=UTF-8\r\nTransfer-Encoding: chunked\r\n\r\n");
  // Owned by the socket, so the drip ends when the disconnected handler has the socket deleted.
  auto* timer = new QTimer(socket);
  QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write("1\r\n \r\n"); });
  timer->start(everyMs);
}

FakeConfigServer::Reply FakeConfigServer::jsonReply(const Json& body, int status) {
  Reply reply;
  reply.status = status;
  reply.body = QByteArray::fromStdString(body.dump());
  return reply;
}

// The code goes into the body only and does not set the HTTP status, so a client has to read
// "code" to notice a failure reported this way.
FakeConfigServer::Reply FakeConfigServer::envelope(const Json& data, int code, const QString& msg) {
  Json body = Json::object();
  body["code"] = code;
  body["msg"] = msg.toStdString();
  body["data"] = data;
  return jsonReply(body);
}

// Each call opens another listener with its own filler connections. They are kept in members,
// because closing them would free the queue and let a client connect.
quint16 FakeConfigServer::openStalledListener() {
  // A listener that never accepts, its queue filled: a further connect gets no answer to its SYN.
  auto* server = new QTcpServer(this);
  // Has to come before listen(), which is when the backlog size takes effect.
  server->setListenBacklogSize(0);
  server->listen(QHostAddress::LocalHost, 0);
  server->pauseAccepting();
  m_stalled.append(server);
  for (int i = 0; i < 4; ++i) {
    auto* filler = new QTcpSocket(this);
    filler->connectToHost(QHostAddress::LocalHost, server->serverPort());
    m_stallFillers.append(filler);
  }
  return server->serverPort();
}

// Carries out the commands by which a test steers the server; the part of the path after the
// prefix names the command, and an unknown one gets 404. The request method is not looked at.
FakeConfigServer::Reply FakeConfigServer::control(const Request& request) {
  const QByteArray what = request.path.mid(kControl.size());
  Json ok = Json::object();
  ok["ok"] = true;
  if (what == "requests") return jsonReply(m_records);
  if (what == "reset") {
    // Held replies go out rather than leave their clients waiting into the next test.
    for (const auto& finish : std::exchange(m_held, {})) finish();
    m_rules.clear();
    m_records = Json::array();
    resetStores();
    return jsonReply(ok);
  }
  if (what == "files") {
    const Json body = parseJson(request.body);
    const std::string dir = body.is_object() ? stringField(body, "dir") : std::string();
    // A body without a directory switches back to the fixture's own files.
    m_filesDir = dir.empty() ? QDir(m_fixtureDir).filePath(QStringLiteral("files")) : QString::fromStdString(dir);
    return jsonReply(ok);
  }
  if (what == "release") {
    const QList<std::function<void()>> held = std::exchange(m_held, {});
    for (const auto& finish : held) finish();
    // Counts the replies that were held, including those whose client has gone in the meantime.
    return jsonReply(Json{{"ok", true}, {"released", held.size()}});
  }
  if (what == "stall-port") {
    Json body = Json::object();
    body["port"] = openStalledListener();
    return jsonReply(body);
  }
  if (what == "rule") {
    const Json ruleJson = parseJson(request.body);
    if (!ruleJson.is_object()) return jsonReply(Json{{"ok", false}, {"error", "rule must be a JSON object"}}, 400);
    Rule rule;
    rule.path = QByteArray::fromStdString(stringField(ruleJson, "path"));
    // Without "times" a rule serves one request.
    rule.times = ruleJson.value("times", 1);
    rule.delayMs = ruleJson.value("delayMs", 0);
    rule.close = ruleJson.value("close", false);
    rule.stall = ruleJson.value("stall", false);
    rule.cut = ruleJson.value("cut", false);
    rule.noLength = ruleJson.value("noLength", false);
    rule.encoding = QByteArray::fromStdString(stringField(ruleJson, "encoding"));
    rule.transferEncoding = QByteArray::fromStdString(stringField(ruleJson, "transferEncoding"));
    // One text or a list of them.
    const Json lengths = ruleJson.value("contentLength", Json());
    // A single text is wrapped so that both forms run through the same loop; an absent field
    // becomes a null, which the string test skips. Texts rather than numbers allow a length that
    // is not a valid number.
    for (const Json& length : lengths.is_array() ? lengths : Json::array({lengths})) {
      if (length.is_string()) rule.contentLength.append(QByteArray::fromStdString(length.get<std::string>()));
    }
    rule.pauseMs = ruleJson.value("pauseMs", 0);
    rule.hold = ruleJson.value("hold", false);
    rule.dripMs = ruleJson.value("dripMs", 0);
    if (ruleJson.contains("replace") && ruleJson["replace"].is_object()) {
      for (const auto& [from, to] : ruleJson["replace"].items()) {
        if (to.is_string()) rule.replace.append({QByteArray::fromStdString(from), QByteArray::fromStdString(to)});
      }
    }
    // Without any of these fields the rule has no reply of its own: the normal answer is served
    // and only its delivery or text is altered. A status alone gives an empty body.
    if (ruleJson.contains("status") || ruleJson.contains("body") || ruleJson.contains("rawBody") ||
        ruleJson.contains("bodyParts")) {
      Reply reply;
      reply.status = ruleJson.value("status", 200);
      if (ruleJson.contains("rawBody")) {
        reply.body = QByteArray::fromStdString(stringField(ruleJson, "rawBody"));
      } else if (ruleJson.contains("bodyParts")) {
        // [[text, times], ...]: large bodies (deep, huge) without sending them in the rule.
        for (const Json& part : ruleJson["bodyParts"]) {
          if (!part.is_array() || part.size() != 2 || !part[0].is_string() || !part[1].is_number_integer()) continue;
          // For example [["[", 1000], ["]", 1000]] yields a thousand nested arrays from a very
          // short rule.
          reply.body += QByteArray::fromStdString(part[0].get<std::string>()).repeated(part[1].get<qsizetype>());
        }
      } else if (ruleJson.contains("body")) {
        // Written out again from the parsed value, so spacing is not kept; rawBody is the way to
        // give exact bytes, including invalid JSON.
        reply.body = QByteArray::fromStdString(ruleJson["body"].dump());
      }
      if (ruleJson.contains("contentType"))
        reply.contentType = QByteArray::fromStdString(stringField(ruleJson, "contentType"));
      rule.reply = reply;
    }
    // Added at the end, so an earlier rule for the same path is used up before this one takes
    // effect.
    m_rules.append(rule);
    return jsonReply(ok);
  }
  return jsonReply(Json{{"ok", false}, {"error", "unknown control request"}}, 404);
}

// The header must equal a user's token exactly, with no scheme word before it. An empty one is
// refused first, because a user without a token would otherwise match it.
bool FakeConfigServer::authorized(const Request& request) const {
  const std::string token = text(request.header("Authorization"));
  if (token.empty()) return false;
  for (const Json& user : m_users) {
    if (stringField(user, "token") == token) return true;
  }
  return false;
}

// Routes are tried from top to bottom, so a fixed path such as /models/list must stand before the
// prefix /models/ that would also match it. Routes above the authorized() check work without a
// token, those below it need one.
FakeConfigServer::Reply FakeConfigServer::api(const Request& request) {
  if (!request.path.startsWith(m_apiPrefix)) return jsonReply(Json{{"code", 404}, {"msg", "not found"}}, 404);
  const QString path = QUrl::fromPercentEncoding(request.path.mid(m_apiPrefix.size()));
  const Json body = parseJson(request.body);
  const QUrlQuery query(QString::fromUtf8(request.query));

  if (path == QLatin1String("/user/login")) {
    for (const Json& user : m_users) {
      if (body.is_object() && stringField(user, "account") == stringField(body, "account") &&
          md5Hex(stringField(user, "password")) == stringField(body, "password")) {
        Json data = user.value("user", Json::object());
        // Every user in users.json needs a "token", as reading a missing key from a constant
        // object is not allowed.
        data["token"] = user["token"];
        Json reply = Json::object();
        reply["code"] = 0;
        reply["msg"] = "success";
        reply["success"] = true;
        reply["data"] = data;
        return jsonReply(reply);
      }
    }
    return jsonReply(Json{{"code", 1001}, {"msg", "账号或密码错误"}, {"success", false}, {"data", nullptr}});
  }
  if (path == QLatin1String("/user/logout")) return envelope(nullptr);
  if (path == QLatin1String("/lang/queryLang")) return envelope(m_languages);
  if (path == QLatin1String("/lang/queryKey")) {
    const std::string lang = body.is_object() ? stringField(body, "lang") : std::string();
    Json rows = Json::array();
    Json table = builtInTexts(lang);
    const Json own = m_instructionTexts.value(lang, Json::object());
    // The fixture's texts are laid over the built-in ones and win where a key is in both; for a
    // language without built-in texts they are the whole table.
    if (own.is_object()) table.update(own);
    // Row numbers for this reply only, counted from 1 and not kept anywhere.
    qint64 id = 1;
    for (auto it = table.begin(); it != table.end(); ++it) {
      rows.push_back(Json{{"id", id++}, {"key", it.key()}, {"value", it.value()}});
    }
    return envelope(rows);
  }
  if (path == QLatin1String("/models/list")) {
    const std::string code = body.is_object() ? stringField(body, "modelCode") : std::string();
    Json models = Json::array();
    for (const Json& model : m_models) {
      const Json aliases = model.value("mcTypeAlias", Json::array());
      const bool aliasMatch =
          aliases.is_array() && std::find(aliases.begin(), aliases.end(), Json(code)) != aliases.end();
      // An empty or missing code lists all models; otherwise the code must equal the model's own
      // code or one of its aliases.
      if (code.empty() || stringField(model, "modelCode") == code || aliasMatch) models.push_back(model);
    }
    return envelope(models);
  }
  if (path.startsWith(QLatin1String("/models/"))) {
    bool ok = false;
    // 8 is the length of "/models/", so /models/12 gives 12. Text that is not a number leaves ok
    // false, and the request ends in the 404 envelope.
    const qint64 id = path.mid(8).toLongLong(&ok);
    for (const Json& model : m_models) {
      // The default file's address points at this server's plain GET.
      if (ok && model.value("id", Json()) == Json(id)) {
        return envelope(withOwnPort(Json::array({model}), "defaultConfigFileUrl")[0]);
      }
    }
    return envelope(nullptr, 404, QStringLiteral("型号不存在"));
  }
  if (path.startsWith(QLatin1String("/status/list/"))) {
    // 13 is the length of "/status/list/"; the rest is the key in status.json, and an unknown key
    // gives an empty list rather than an error.
    return envelope(m_status.value(path.mid(13).toStdString(), Json::array()));
  }
  if (path.startsWith(QLatin1String("/instruction/detail/"))) {
    // 20 is the length of "/instruction/detail/"; without a type in the query the whole list for
    // that key is returned.
    const Json all = m_instructions.value(path.mid(20).toStdString(), Json::array());
    if (!query.hasQueryItem(QStringLiteral("instructionTypeId"))) return envelope(all);
    const std::string typeId = query.queryItemValue(QStringLiteral("instructionTypeId")).toStdString();
    Json some = Json::array();
    for (const Json& item : all) {
      if (stringField(item, "typeId") == typeId) some.push_back(item);
    }
    return envelope(some);
  }
  if (path == QLatin1String("/instruction/type/listAll")) return envelope(withOwnPort(m_types, "iconUrl"));

  if (!authorized(request)) return jsonReply(Json{{"code", 401}, {"msg", "未登录或登录已过期"}}, 401);

  if (path == QLatin1String("/shortcuts/list")) {
    // Compared as JSON values, so the number 2 and the text "2" differ. A missing type counts as 1
    // in the request as well as in the stored rows.
    const Json type = body.is_object() ? body.value("type", Json(1)) : Json(1);
    const std::string imei = body.is_object() ? stringField(body, "imei") : std::string();
    Json rows = Json::array();
    for (const Json& row : m_shortcuts) {
      if (row.value("type", Json(1)) != type) continue;
      // The device number narrows the list only for type 2, and only when the request gives one.
      if (type == Json(2) && !imei.empty() && stringField(row, "imei") != imei) continue;
      rows.push_back(row);
    }
    return envelope(rows);
  }
  if (path == QLatin1String("/shortcuts/addOrUpdate")) {
    if (!body.is_object()) return envelope(nullptr, 400, QStringLiteral("bad request"));
    Json row = Json::object();
    // A given id replaces that entry, or creates it if there is none; without one the next free
    // number is taken.
    const qint64 id = body.contains("instructionId") ? body["instructionId"].get<qint64>() : ++m_nextId;
    row["id"] = id;
    row["instructionName"] = body.value("instructionName", "");
    row["content"] = body.value("content", "");
    row["instructionMsg"] = body.value("instructionMsg", Json());
    row["imei"] = body.value("imei", Json());
    row["type"] = body.value("type", 1);
    row["userId"] = 101;
    row["createTime"] = 1765700000000;
    // The old entry is dropped and the new one appended, so an update moves it to the end, and
    // fields missing from the request fall back to defaults instead of keeping their old values.
    Json kept = Json::array();
    for (const Json& r : m_shortcuts) {
      if (r.value("id", Json()) != Json(id)) kept.push_back(r);
    }
    kept.push_back(row);
    m_shortcuts = kept;
    return jsonReply(Json{{"code", 0}, {"msg", "success"}, {"success", true}, {"data", id}});
  }
  if (path == QLatin1String("/shortcuts/delete")) {
    Json kept = Json::array();
    for (const Json& r : m_shortcuts) {
      // The body is a plain array of ids. Any other body removes nothing, and the reply reports
      // success either way.
      const bool removed = body.is_array() && std::find(body.begin(), body.end(), r.value("id", Json())) != body.end();
      if (!removed) kept.push_back(r);
    }
    m_shortcuts = kept;
    return jsonReply(Json{{"code", 0}, {"msg", "success"}, {"success", true}, {"data", true}});
  }
  if (path == QLatin1String("/file/configFile/list")) return envelope(withOwnPort(m_files, "fileUrl"));
  if (path == QLatin1String("/file/capacity")) return envelope(m_cloud.value("capacity", ""));
  if (path == QLatin1String("/file/list")) return envelope(withOwnPort(m_files, "fileUrl"));
  if (path == QLatin1String("/file/remove")) {
    const std::string key = body.is_object() ? stringField(body, "fileKey") : std::string();
    Json kept = Json::array();
    bool removed = false;
    for (const Json& f : m_files) {
      if (stringField(f, "fileKey") == key) {
        removed = true;
      } else {
        kept.push_back(f);
      }
    }
    m_files = kept;
    // The data tells whether an entry with that key was found; an unknown key is not reported as
    // an error.
    return envelope(removed);
  }
  if (path == QLatin1String("/file/upload")) return upload(request);
  return jsonReply(Json{{"code", 404}, {"msg", "not found"}}, 404);
}

// A part with a file name is the file, the others are text fields. An "id" field changes an
// existing entry, and without one a new entry is made, for which a file is required.
FakeConfigServer::Reply FakeConfigServer::upload(const Request& request) {
  Json fields = Json::object();
  std::string fileName;
  std::optional<QByteArray> content;
  for (const Json& part : multipartParts(request)) {
    if (part.contains("filename")) {
      fileName = part["filename"].get<std::string>();
      content = QByteArray::fromStdString(part.value("value", ""));
    } else {
      fields[part.value("name", "")] = part.value("value", "");
    }
  }
  // What an upload sent is what the file's address gives from then on, as the real cloud space keeps it.
  auto keep = [this, &content](const Json& file) {
    // An update without a file part keeps the content stored before. The key is the path of the
    // stored address, such as /files/cfg/7.json, which is what uploadedFile() looks up when a
    // client fetches it.
    if (content)
      m_uploaded.insert(QUrl(QString::fromStdString(stringField(file, "fileUrl"))).path().toUtf8(), *content);
  };
  if (fields.contains("id")) {
    // Form fields arrive as text, while stored ids are numbers and would not compare equal to it.
    const qint64 id = QByteArray::fromStdString(fields["id"].get<std::string>()).toLongLong();
    for (Json& f : m_files) {
      if (f.value("id", Json()) != Json(id)) continue;
      f["fileAliasName"] = fields.value("fileAliasName", "");
      if (!fileName.empty()) f["fileName"] = fileName;
      keep(f);
      return envelope(withOwnPort(Json::array({f}), "fileUrl")[0]);
    }
    return envelope(nullptr, 404, QStringLiteral("文件不存在"));
  }
  if (fileName.empty()) return envelope(nullptr, 400, QStringLiteral("缺少文件"));
  // Shortcuts draw from the same counter, so the ids of new files need not be consecutive.
  const qint64 id = ++m_nextId;
  Json file = Json::object();
  file["id"] = id;
  file["createTime"] = 1765700000000;
  file["fileKey"] = "cfg/" + std::to_string(id) + ".json";
  // Stored without a port like the fixture addresses; withOwnPort adds it in each reply.
  file["fileUrl"] = "http://127.0.0.1/files/cfg/" + std::to_string(id) + ".json";
  file["fileName"] = fileName;
  file["userId"] = 101;
  file["imei"] = nullptr;
  file["businessType"] = QByteArray::fromStdString(fields.value("businessType", "0")).toLongLong();
  file["fileAliasName"] = fields.value("fileAliasName", "");
  file["fileDescription"] = fields.value("fileDescription", "");
  file["businessId"] = QByteArray::fromStdString(fields.value("businessId", "0")).toLongLong();
  file["modelId"] = file["businessId"];
  m_files.push_back(file);
  keep(file);
  // withOwnPort works on a list of rows, so the single entry is wrapped and taken out again.
  return envelope(withOwnPort(Json::array({file}), "fileUrl")[0]);
}

std::optional<FakeConfigServer::Reply> FakeConfigServer::uploadedFile(const Request& request) const {
  // Decoded first, because the stored keys are plain paths. Nothing found means that serve() goes
  // on to the fixture files.
  const auto kept = m_uploaded.constFind(QUrl::fromPercentEncoding(request.path).toUtf8());
  if (kept == m_uploaded.constEnd()) return std::nullopt;
  Reply reply;
  reply.contentType = kept.key().endsWith(".json") ? "application/json;charset=UTF-8" : "application/octet-stream";
  // Sent exactly as uploaded: unlike JSON from the files directory, addresses inside it are not
  // given this server's port.
  reply.body = *kept;
  return reply;
}
