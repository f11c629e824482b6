/*
 * Plays a device from a JSON model: loading fills rules and parameters, answer() turns one
 * received command into reply lines, and serialChunks() turns those lines into the byte pieces to
 * send. Answers set at run time are tried first, then the model's rules, then its parameters, and
 * last the reply for unknown commands. Parameter values written by a command stay in the object,
 * so later queries see them. Nothing here waits or restarts; delays and restart wishes are only
 * carried in the answer.
 */
#include "device_script.h"

#include <QFile>
#include <nlohmann/json.hpp>

namespace {
using Json = nlohmann::ordered_json;

// A value of another type counts as missing, so an unquoted 5 gives the fallback, not "5".
QString text(const Json& object, const char* key, const QString& fallback = QString()) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return fallback;
  return QString::fromStdString(it->get<std::string>());
}

// Only JSON integers count: 1.5 and "5" both give the fallback.
int number(const Json& object, const char* key, int fallback) {
  const auto it = object.find(key);
  return it != object.end() && it->is_number_integer() ? it->get<int>() : fallback;
}

// A reply may be one string or an array of them; array items that are not strings are skipped.
QList<QString> lines(const Json& object, const char* key) {
  QList<QString> out;
  const auto it = object.find(key);
  if (it == object.end()) return out;
  if (it->is_string()) {
    out << QString::fromStdString(it->get<std::string>());
  } else if (it->is_array()) {
    for (const auto& line : *it) {
      if (line.is_string()) out << QString::fromStdString(line.get<std::string>());
    }
  }
  return out;
}
}  // namespace

bool DeviceScript::load(const QString& path, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
    return false;
  }
  return loadText(file.readAll(), error);
}

bool DeviceScript::loadText(const QByteArray& bytes, QString* error) {
  // With exceptions off, malformed input gives a discarded value, which is no object either, so
  // the one check below catches both cases.
  const Json root = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
  if (!root.is_object()) {
    if (error) *error = QStringLiteral("the model file is not a JSON object");
    return false;
  }
  m_model = text(root, "model");
  m_imei = text(root, "imei");
  m_version = text(root, "version");
  m_prefix = text(root, "prefix");
  m_suffix = text(root, "suffix");
  m_echo = root.value("echo", false);
  m_delayMs = number(root, "delayMs", 0);
  m_chunkSize = number(root, "chunkSize", 0);
  m_chunkGapMs = number(root, "chunkGapMs", 0);
  m_idleEndsCommandMs = number(root, "idleEndsCommandMs", 0);
  m_lineEnding = text(root, "lineEnding", QStringLiteral("\r\n")).toLatin1();
  m_bleProtocol = number(root, "bleProtocol", 1);
  m_bleChunkSize = number(root, "bleChunkSize", 20);
  m_unknownReply = lines(root, "unknownReply");
  // A second load replaces rules and parameters, while answers given to setAnswer stay.
  m_rules.clear();
  m_parameters.clear();
  for (const auto& item : root.value("commands", Json::array())) {
    Rule rule;
    rule.command = text(item, "command");
    rule.prefix = text(item, "prefix");
    rule.reply = lines(item, "reply");
    // -1 marks a rule without its own delay; 0 is a real value and overrides the model's delay.
    rule.delayMs = number(item, "delayMs", -1);
    rule.restart = text(item, "action") == QLatin1String("restart");
    rule.restartMs = number(item, "restartMs", 1000);
    rule.unfinished = item.value("unfinished", false);
    m_rules.push_back(rule);
  }
  for (const auto& item : root.value("parameters", Json::array())) {
    Parameter p;
    p.name = text(item, "name");
    p.value = text(item, "value");
    p.query = text(item, "query");
    p.set = text(item, "set");
    p.queryReply = text(item, "queryReply", p.name + QStringLiteral(":{value}"));
    p.setReply = text(item, "setReply", p.name + QStringLiteral(":{value} OK"));
    m_parameters.push_back(p);
  }
  return true;
}

// The replacements run in turn, so a {value} inside arg is replaced as well, while an {imei}
// inside value stays as typed.
QString DeviceScript::expand(QString out, const QString& arg, const QString& value) const {
  out.replace(QLatin1String("{imei}"), m_imei);
  out.replace(QLatin1String("{version}"), m_version);
  out.replace(QLatin1String("{model}"), m_model);
  out.replace(QLatin1String("{arg}"), arg);
  out.replace(QLatin1String("{value}"), value);
  return out;
}

DeviceScript::Answer DeviceScript::answer(const QString& received) {
  // Trimming comes first so that a line ending cannot hide the suffix: with prefix "AT+" and
  // suffix "#", "AT+IMEI#\r\n" becomes "IMEI".
  QString command = received.trimmed();
  if (!m_prefix.isEmpty() && command.startsWith(m_prefix)) command = command.mid(m_prefix.size());
  if (!m_suffix.isEmpty() && command.endsWith(m_suffix)) command.chop(m_suffix.size());

  Answer answer;
  answer.delayMs = m_delayMs;
  for (auto set = m_setAnswers.begin(); set != m_setAnswers.end(); ++set) {
    if (command != set->command) continue;
    for (const QString& line : set->reply) answer.lines << expand(line, QString(), QString());
    answer.matched = true;
    // Erased only after its lines are expanded, and the return follows at once because the
    // iterator is no longer valid.
    if (set->once) m_setAnswers.erase(set);
    return answer;
  }
  // The first match in file order wins, so a short prefix hides a longer one listed after it. A
  // rule with a command ignores its prefix.
  for (const Rule& rule : m_rules) {
    QString arg;
    if (!rule.command.isEmpty()) {
      if (command != rule.command) continue;
    } else if (!rule.prefix.isEmpty() && command.startsWith(rule.prefix)) {
      arg = command.mid(rule.prefix.size());
    } else {
      continue;
    }
    for (const QString& line : rule.reply) answer.lines << expand(line, arg, QString());
    if (rule.delayMs >= 0) answer.delayMs = rule.delayMs;
    answer.restart = rule.restart;
    answer.restartMs = rule.restartMs;
    answer.unfinished = rule.unfinished;
    answer.matched = true;
    return answer;
  }
  for (Parameter& p : m_parameters) {
    // The exact query is tested before the set prefix: with query "VOL?" and set "VOL", asking
    // would otherwise store "?" as the value.
    if (!p.query.isEmpty() && command == p.query) {
      answer.lines << expand(p.queryReply, QString(), p.value);
      answer.matched = true;
      return answer;
    }
    if (!p.set.isEmpty() && command.startsWith(p.set)) {
      p.value = command.mid(p.set.size());
      answer.lines << expand(p.setReply, p.value, p.value);
      answer.matched = true;
      return answer;
    }
  }
  // Here {arg} stands for the whole command, already stripped of prefix and suffix.
  for (const QString& line : m_unknownReply) answer.lines << expand(line, command, QString());
  return answer;
}

// Replaces an earlier answer for the same command; empty lines just remove it, giving the command
// back to the model. The command must be in stripped form, as answer() compares it after
// stripping.
void DeviceScript::setAnswer(const QString& command, const QList<QString>& lines, bool once) {
  std::erase_if(m_setAnswers, [&command](const Rule& set) { return set.command == command; });
  if (lines.isEmpty()) return;
  Rule set;
  set.command = command;
  set.reply = lines;
  set.once = once;
  m_setAnswers.push_back(set);
}

QString DeviceScript::parameter(const QString& name) const {
  for (const Parameter& p : m_parameters) {
    if (p.name == name) return p.value;
  }
  return QString();
}

QList<QByteArray> DeviceScript::serialChunks(const Answer& answer) const {
  QByteArray all;
  for (const QString& line : answer.lines) all += line.toLatin1() + m_lineEnding;
  // Only the last line loses its ending; those between lines stay.
  if (answer.unfinished && !answer.lines.isEmpty()) all.chop(m_lineEnding.size());
  QList<QByteArray> chunks;
  if (all.isEmpty()) return chunks;
  if (m_chunkSize <= 0) return {all};
  // The last piece may be shorter: "OK\r\n12\r\n" with a chunk size of 5 goes out as 5 and 3
  // bytes.
  for (qsizetype at = 0; at < all.size(); at += m_chunkSize) chunks << all.mid(at, m_chunkSize);
  return chunks;
}
