#pragma once
#include <QHash>
#include <QObject>
#include <QStringList>

#include "core/util/json.h"

// The texts of the main window's current language, looked up by "gui_" key. Pages rebuild on changed().
class LanguageProvider : public QObject {
  Q_OBJECT
 public:
  explicit LanguageProvider(QObject* parent = nullptr);

  QString currentLanguageCode() const { return m_currentLanguageCode; }
  // The text of key in the current language, "{0}", "{1}", … replaced by args; "" when missing.
  QString translate(const QString& key, const QStringList& args = {}) const;

  // Replaces the text table of one language as a whole (insertion order kept) and notifies.
  void setLanguageTable(const QString& code, const Json& table);
  // Makes code current without loading anything and notifies.
  void setCurrentLanguageCode(const QString& code);

 signals:
  void changed();

 private:
  struct Table {
    Json texts = Json::object();
    QHash<QString, QString> lowerToKey;  // lower-cased key → first key in insertion order
  };
  QString m_currentLanguageCode = QStringLiteral("en");
  QHash<QString, Table> m_languageConfigs;
};
