#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <vector>

// What a simulated tracker answers: read from a model file (JSON), shared by the pseudo-terminal program and
// the simulated Bluetooth LE peripheral.
class DeviceScript {
 public:
  struct Answer {
    QList<QString> lines;  // reply lines, without line ending
    int delayMs = 0;       // before the first byte
    bool restart = false;  // drop the link after replying and come back after restartMs
    int restartMs = 0;
    bool matched = false;
    // The last line goes without its line ending: a reply the device never finishes.
    bool unfinished = false;
    bool once = false;
  };

  bool load(const QString& path, QString* error);
  bool loadText(const QByteArray& text, QString* error);

  // One received command (line ending already removed).
  Answer answer(const QString& command);

  // The IMEI the replies carry ({imei}); plugging back as another device changes it.
  QString imei() const { return m_imei; }
  void setImei(const QString& imei) { m_imei = imei; }
  bool echo() const { return m_echo; }
  QByteArray lineEnding() const { return m_lineEnding; }
  int chunkSize() const { return m_chunkSize; }
  int chunkGapMs() const { return m_chunkGapMs; }
  // Replies from now on in pieces of size bytes, gapMs apart (size 0: whole), whatever the model file says.
  void setPieces(int size, int gapMs) {
    m_chunkSize = size;
    m_chunkGapMs = gapMs;
  }
  // Every later reply starts delayMs after its command, whatever the model file says (a rule's own delay stays).
  void setDelay(int delayMs) { m_delayMs = delayMs; }
  // Above 0: bytes without a line ending count as one command once this many ms pass without more (a tool that
  // sends bare commands, without CR LF).
  int idleEndsCommandMs() const { return m_idleEndsCommandMs; }
  int bleProtocol() const { return m_bleProtocol; }
  int bleChunkSize() const { return m_bleChunkSize; }
  // Current value of a per-model parameter (after set commands); empty when unknown.
  QString parameter(const QString& name) const;
  // From now on the command (exact, prefix and suffix stripped) is answered with lines, ahead of the model file's
  // rules and parameters; no lines: the model file answers it again. once: for its next arrival only.
  void setAnswer(const QString& command, const QList<QString>& lines, bool once = false);

  // The reply bytes of one answer as they go out on a serial line, cut into the model's chunks.
  QList<QByteArray> serialChunks(const Answer& answer) const;

 private:
  struct Rule {
    QString command;  // exact match
    QString prefix;   // or prefix match; the rest is {arg}
    QList<QString> reply;
    int delayMs = -1;
    bool restart = false;
    int restartMs = 0;
    bool unfinished = false;
    bool once = false;
  };
  struct Parameter {
    QString name;
    QString value;
    QString query;  // exact command that asks for the value
    QString set;    // prefix of the command that sets it; the rest is the new value
    QString queryReply;
    QString setReply;
  };
  QString expand(QString text, const QString& arg, const QString& value) const;

  QString m_model;
  QString m_imei;
  QString m_version;
  QString m_prefix;
  QString m_suffix;
  bool m_echo = false;
  int m_delayMs = 0;
  int m_chunkSize = 0;
  int m_chunkGapMs = 0;
  int m_idleEndsCommandMs = 0;
  QByteArray m_lineEnding = "\r\n";
  int m_bleProtocol = 1;
  int m_bleChunkSize = 20;
  std::vector<Rule> m_rules;
  std::vector<Rule> m_setAnswers;
  std::vector<Parameter> m_parameters;
  QList<QString> m_unknownReply;
};
