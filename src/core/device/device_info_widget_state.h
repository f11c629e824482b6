#pragma once
#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/api/view_models/modelstatus_list_view_model.h"
#include "core/device/info_card.h"
#include "core/device/status_reply_reader.h"
#include "core/link/device_item.h"
#include "core/link/link_lease.h"

class CommandAnswer;
class CommonFlagProvider;
class CommunicationManager;
class ConfigManager;
class CoreUi;
class CurrentDeviceProvider;
class LanguageProvider;
struct AppServices;

// The device status page without its window: the cards built from the model's status list, the command cycle
// that asks the device for the values, the reply handling that cuts the values out (and checks the model and
// records the IMEI on the way), and the 10 s countdown of the automatic refresh.
class DeviceInfoWidgetState : public QObject {
  Q_OBJECT
 public:
  static constexpr int kCountdownSeconds = 10;
  // Named durations (scaled by clock_source in tests); the counts stay.
  static constexpr int kTickMs = 1000;
  static constexpr int kPlainIntervalMs = 1000;
  static constexpr int kPrefixIntervalMs = 200;
  static constexpr int kWakeUpPauseMs = 500;
  static constexpr int kIntervalsPerCommand = 5;
  static constexpr int kMaxFailures = 6;
  static inline const QString kListenerLabel = QStringLiteral("设备状态信息下发");
  static inline const QString kPartialData = QStringLiteral("partialData");
  // The cycle's name on the link while it holds the conversation, and the label of its answers' listeners.
  static inline const QString kConversationName = QStringLiteral("status poll");
  static inline const QString kAnswerLabel = QStringLiteral("设备状态应答");

  using ReplyLines = QList<std::pair<QString, QString>>;

  explicit DeviceInfoWidgetState(const AppServices& services, QObject* parent = nullptr);
  ~DeviceInfoWidgetState() override;

  // The page starts: countdown, failure count, language reactions, data listener, then a refresh after the
  // current frame.
  void start();
  // The page closes: countdown stopped, failure count cleared, listener and reactions removed.
  void close();
  bool isShown() const { return m_isShown; }

  // Reads the status list again, rebuilds the cards and runs one command cycle. A refresh that comes while
  // the previous one still runs starts no second cycle (only the countdown starts again).
  QCoro::Task<void> refreshData();
  bool isRefreshing() const { return m_isRefreshing; }

  // The visibility detector's report: some part of the page is on screen.
  void setPageVisible(bool visible);
  bool isVisible() const { return m_isVisible; }

  const QList<InfoCard>& allInfoCards() const { return m_allInfoCards; }
  const ReplyLines& replyMap() const { return m_replyMap; }
  bool isCountingDown() const { return m_isCountingDown; }
  int countdown() const { return m_countdown; }
  // "gui_refresh", followed by "(Ns)" while the countdown runs.
  QString refreshButtonLabel() const;
  DeviceItemPtr currentDevice() const;

  // Consecutive command failures, one count for every status page.
  static int failureCount() { return _failureCount; }
  static void setFailureCount(int count) { _failureCount = count; }

  // The data listener: bytes read one character per byte and put together into whole replies (StatusReplyReader);
  // each whole reply is handled once, a reply still being sent waits for its end.
  void _handleReceivedData(const QByteArray& bytes);
  void _processSingleLine(QString line);
  // The value between the flags; templates with {N} placeholders go to _parseValueWithPlaceholders. Never
  // fails: "" when nothing is found.
  static QString _parseValueFromString(const QString& source, const QString& startFlag, const QString& endFlag);
  static QString _parseValueWithPlaceholders(const QString& source, const QString& startFlag, const QString& endFlag);

 signals:
  // Redraw the page.
  void changed();
  // The language changed: the header image is built again.
  void languageChanged();
  // A refresh has ended (tests, harness).
  void refreshed();

 private:
  QCoro::Task<void> _searchModelStatus();
  // Builds the cards from the model's status list (throws at a status it cannot place) and gives the command cycle
  // that asks for their values; none when the list is empty.
  QStringList buildCards(const QString& modelCode, const QList<ModelStatus>& statuses);
  QCoro::Task<void> _updateValues(QStringList commands);
  // Writes one status command and waits for its reply (intervalMs at a time, kIntervalsPerCommand times, and on
  // while its answer's window lasts): none when the link refused the write, else whether the reply came. A CHECK
  // waits for a VERSION line to judge.
  QCoro::Task<std::optional<bool>> poll(QString command, QString text, int intervalMs,
                                        std::shared_ptr<CommandAnswer> answer);
  // The CHECK's VERSION named another model: a fresh CHECK decides before the link is ended for it.
  QCoro::Task<void> confirmModel(QString text, int intervalMs, std::shared_ptr<CommandAnswer> answer);
  // Whether the command cycle under way now still goes on when asked later: the page lives and has not closed since
  // (a close ends the cycle's conversation, and the page may have started another cycle). Checked after each wait.
  auto cycleGoesOn() {
    return [self = QPointer<DeviceInfoWidgetState>(this), cycle = m_cycle] { return self && self->m_cycle == cycle; };
  }
  // The cycle's conversation ends: the link is handed on once none of its answers is still due.
  void endConversation();
  void _startRefreshCountdown();
  void _stopRefreshCountdown();
  void _resetRefreshCountdown();
  void tick();
  bool countdownMayRun() const;
  void onLanguageChanged();
  void addListener();
  void takeReplies(const QStringList& replies, bool bluetooth);
  // The cards show one device's values: another device record, or a break in what the link receives (the port lost
  // or opened again, another link set up: a device not yet known), drops them; a break drops the record's battery
  // and network texts too. A refresh of the same device keeps them until a reply replaces them.
  void followDevice();
  // Polling was held (a device restart) and may go on: the countdown starts again and a refresh follows.
  void onNeedRefreshInfoChanged(bool value);
  void countFailure(bool timeout);
  // Ends the link and leaves only the way back to the connection page; why goes to the log first.
  void endConnection(const QString& why);
  // The first command cycle since the page started got no answer at all: says so once.
  void noticeSilentPort();
  void checkModel(const QString& line);
  void recordImei(const QString& line);
  // The values the reply of kind key (just filed as text) gives the items; true when an item's value changed.
  bool updateItemValues(const QString& key, const QString& text);
  bool hasReply(const QString& key) const;
  void setReply(const QString& key, const QString& line);
  QString translate(const QString& key) const;

  static int _failureCount;

  CommunicationManager& m_link;
  ConfigManager& m_store;
  CoreUi* m_ui;
  QList<InfoCard> m_allInfoCards;
  ReplyLines m_replyMap;
  // Per card and item: the value each reply of m_replyMap gives it (none: the flags find nothing there).
  using ValuesByReply = QHash<QString, QString>;
  QList<QList<ValuesByReply>> m_valuesByReply;
  // What the device has sent, put together into whole replies.
  StatusReplyReader m_reader;
  QPointer<CommonFlagProvider> m_commonFlagProvider;
  QPointer<LanguageProvider> m_languageProvider;
  QPointer<CurrentDeviceProvider> m_currentDeviceProvider;
  QMetaObject::Connection m_languageListener;
  ModelstatusListViewModel m_statusList;
  bool m_isCountingDown = false;
  int m_countdown = kCountdownSeconds;
  QTimer m_refreshTimer;
  bool m_isVisible = true;
  bool m_isShown = false;
  bool m_isRefreshing = false;
  // The link's conversation of the command cycle in progress and what each of its commands answers: at the cycle's
  // end or the page's close the link is handed on once nothing of them is still due.
  LinkLease::HoldPtr m_conversation;
  std::vector<std::shared_ptr<CommandAnswer>> m_answers;
  // Counts the page's closes: a cycle started before one writes nothing more.
  quint64 m_cycle = 0;
  // No command cycle has reached the device since the page started.
  bool m_firstReadPending = false;
  // A CHECK of this page's cycle waits for its reply: only that reply's VERSION is judged (a VERSION in the device's
  // own chatter, or garbled by it, is no answer of this device's model).
  bool m_checkAwaited = false;
  // The version a CHECK's reply gave that names another model, until a fresh CHECK confirms it.
  std::optional<QString> m_otherModelVersion;
  // The link's received stream in which the page's own CHECK was last answered by the model: an IMEI line without a
  // version of its own is taken only then.
  std::optional<quint64> m_verifiedStream;
  // The device whose values the cards show, and the link's count of stream breaks when they were read.
  std::weak_ptr<DeviceItem> m_shownDevice;
  quint64 m_shownStream = 0;
  // The model the cards were last built for and the command cycle they ask: a status list the server fails to give
  // keeps them.
  QString m_cardsModel;
  QStringList m_cardsCommands;
  // The model and IMEI whose command store this page last switched to: a line with the same IMEI switches nothing.
  std::pair<QString, QString> m_storeOf;
};
