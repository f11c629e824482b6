#include "core/apply/device_identity_check.h"

#include <QPointer>
#include <QStringList>
#include <memory>

#include "core/app/diagnostics.h"
#include "core/apply/device_reply_rules.h"
#include "core/config/config_device_wake_up.h"
#include "core/link/communication_manager.h"
#include "core/runner/reply_assembler.h"
#include "core/util/pause.h"

namespace device_identity_check {

using clock_source::pause;

namespace {

// The device's own waits: it needs this long to wake, to switch its log off and to answer.
constexpr int kGpsonWaitMs = 500;
constexpr int kBeforeVersionWaitMs = 1000;
constexpr int kVersionPollMs = 200;
constexpr int kVersionPolls = 25;
constexpr int kCheckPollMs = 100;
constexpr int kCheckPolls = 50;

// The whole lines the device sent during one call (Latin-1 text, put together from the link's pieces; a line
// still being sent is not among them); the listener holds them, so a call whose caller has gone leaves the link
// nothing freed to write to.
class Gathered {
  struct Lines {
    // A device may frame its replies with "#" and send no line end.
    ReplyAssembler assembler{ReplyAssembler::Ending::lineEndOrHash};
    QStringList whole;
    quint64 stream = 0;  // the link's stretch of bytes the assembler holds pieces of
  };

 public:
  Gathered(CommunicationManager* link, const char* key, const QString& label)
      : m_link(link), m_lines(std::make_shared<Lines>()) {
    const std::shared_ptr<Lines> lines = m_lines;
    lines->stream = link->receivedStreamBreaks();
    m_callback = DataCallback(lines.get(), QByteArray(key), [lines, link = m_link](const QByteArray& chunk) {
      // A line begun before the port was lost or another device connected is never finished by what comes now.
      if (link && link->receivedStreamBreaks() != lines->stream) {
        lines->stream = link->receivedStreamBreaks();
        lines->assembler.clear();
      }
      lines->assembler.add(QString::fromLatin1(chunk));
      lines->whole += lines->assembler.takeReplies();
    });
    m_link->addDataListener(m_callback, label);
  }
  // Removes the listener on every way out of its call.
  ~Gathered() {
    if (m_link) m_link->removeDataListener(m_callback);
  }
  Gathered(const Gathered&) = delete;
  Gathered& operator=(const Gathered&) = delete;

  const QStringList& lines() const { return m_lines->whole; }
  void clear() {
    m_lines->assembler.clear();
    m_lines->whole.clear();
  }

 private:
  QPointer<CommunicationManager> m_link;
  std::shared_ptr<Lines> m_lines;
  DataCallback m_callback;
};

}  // namespace

QCoro::Task<ModelAnswer> verifyModel(CommunicationManager* manager, DeviceItemPtr item, Stop stop) {
  using device_reply_rules::hasModelPart;
  using device_reply_rules::lastLineWith;
  if (!manager || !item) {
    diag(QStringLiteral("Model check: no link set up"));
    co_return ModelAnswer{};
  }
  QPointer<CommunicationManager> link(manager);
  const bool enabled = item->usesPrefixSuffix();
  const std::optional<QString> prefix = enabled ? item->commandPrefix : std::nullopt;
  const std::optional<QString> suffix = enabled ? item->commandSuffix : std::nullopt;
  // The whole check is one conversation on the link: nothing else is written, or still due, in between.
  const LinkLease::HoldPtr conversation = co_await link->conversation().take(kModelCheckLabel);
  if (!link || stop()) co_return ModelAnswer{};
  if (!conversation) {
    diag(QStringLiteral("Model check: the device link stayed busy, nothing written"));
    co_return ModelAnswer{.linkBusy = true};
  }
  Gathered gathered(link, "handleVersionResponse", kModelCheckLabel);

  if (item->isQs600Family()) {
    for (int i = 0; i < 2; ++i) {
      if (!co_await link->sendCommand(QStringLiteral("GPSON"), prefix, suffix)) {
        diag(QStringLiteral("Model check: GPSON could not be sent"));
        co_return ModelAnswer{};
      }
      co_await pause(kGpsonWaitMs);
      if (!link || stop()) co_return ModelAnswer{};
    }
  }
  QStringList commands{QStringLiteral("LOG,0")};
  if (!item->openLogCmd.isEmpty()) commands << item->openLogCmd;
  for (const QString& text : commands) {
    if (!co_await link->sendCommand(text, prefix, suffix)) {
      diag(QStringLiteral("Model check: %1 could not be sent").arg(text));
      co_return ModelAnswer{};
    }
    if (!link || stop()) co_return ModelAnswer{};
  }
  co_await pause(kBeforeVersionWaitMs);
  if (!link || stop()) co_return ModelAnswer{};
  // Only what the device says after the question counts as its answer.
  gathered.clear();
  if (!co_await link->sendCommand(QStringLiteral("VERSION"), prefix, suffix)) {
    diag(QStringLiteral("Model check: VERSION could not be sent"));
    co_return ModelAnswer{};
  }
  std::optional<QString> line;
  for (int i = 0; i < kVersionPolls && !line; ++i) {
    co_await pause(kVersionPollMs);
    if (!link || stop()) co_return ModelAnswer{};
    line = lastLineWith(gathered.lines(), QStringLiteral("VERSION"), hasModelPart);
  }
  // A version line still being sent when the polls end is no answer: a cut name could pass for another model.
  if (!line) {
    diag(QStringLiteral("Model check: no whole version reply"));
    co_return ModelAnswer{};
  }
  const QString actual = device_reply_rules::_parseVersionResponse(*line);
  const QString versionText = line->mid(line->indexOf(QLatin1String("VERSION")) + 7);
  const bool matches = device_reply_rules::modelMatches(item->modelCode, item->mcTypeAlias, versionText);
  diag(QStringLiteral("Model check: expected %1, device %2: %3")
           .arg(item->modelCode, actual, matches ? QStringLiteral("match") : QStringLiteral("no match")));
  co_return ModelAnswer{matches, line};
}

QCoro::Task<ImeiAnswer> collectImei(CommunicationManager* manager, std::optional<QString> prefix,
                                    std::optional<QString> suffix, Stop stop) {
  using device_reply_rules::hasImei;
  using device_reply_rules::lastLineWith;
  if (!manager) co_return ImeiAnswer{};
  QPointer<CommunicationManager> link(manager);
  const LinkLease::HoldPtr conversation = co_await link->conversation().take(kImeiCheckLabel);
  if (!link || stop()) co_return ImeiAnswer{};
  if (!conversation) {
    diag(QStringLiteral("IMEI collection: the device link stayed busy, nothing written"));
    co_return ImeiAnswer{.linkBusy = true};
  }
  Gathered gathered(link, "handleImeiResponse", kImeiCheckLabel);
  if (!co_await link->sendCommand(QStringLiteral("CHECK"), prefix, suffix)) {
    diag(QStringLiteral("IMEI collection: CHECK could not be sent"));
    co_return ImeiAnswer{};
  }
  std::optional<QString> reply;
  for (int i = 0; i < kCheckPolls && !reply; ++i) {
    co_await pause(kCheckPollMs);
    if (!link || stop()) co_return ImeiAnswer{};
    reply = lastLineWith(gathered.lines(), QStringLiteral("IMEI:"), hasImei);
  }
  // Only a whole line names an IMEI: a cut one would give a short number and a wrong record.
  if (!reply) {
    diag(QStringLiteral("IMEI collection: no whole line with an IMEI in the reply"));
    co_return ImeiAnswer{};
  }
  const QString imei = device_reply_rules::_parseImeiResponse(*reply);
  diag(QStringLiteral("IMEI collection: ") + imei);
  co_return ImeiAnswer{.imei = imei};
}

}  // namespace device_identity_check
