#pragma once
#include <QMap>
#include <QString>

// The replies of the current run as the pages read them back by key: the progress-dialog manager's copy,
// kept beside the runner's own map. Replies enter both maps here.
class ReplyMap {
 public:
  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one.
  static void initInstance();
  static void freeInstance();
  static ReplyMap& instance();

  // key = value and "_lastResponse" = value, in this map and in the runner's.
  void addResponseData(const QString& key, const QString& value);
  // "_lastResponse" = value in this map only.
  void setLastResponse(const QString& value) { m_responseData.insert(kLastResponse, value); }
  // The runner's replies when it holds any, else this map's; always a copy the caller may change.
  QMap<QString, QString> getResponseMap() const;
  // This map alone.
  QMap<QString, QString> responseData() const { return m_responseData; }
  void clear() { m_responseData.clear(); }

  static inline const QString kLastResponse = QStringLiteral("_lastResponse");

 private:
  ReplyMap() = default;
  QMap<QString, QString> m_responseData;
};
