#pragma once
#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/api/language_support_item.h"
#include "core/util/json.h"

class ApiConfig;
class LanguageApiService;
class Preferences;
struct AppServices;

// The texts of the main window's current language, looked up by "gui_" key, and the languages the menus offer.
// Texts come from the server, with the language file under the working directory as pre-fill and fallback and
// the built-in resource as last resort. Pages rebuild on changed().
class LanguageProvider : public QObject {
  Q_OBJECT
 public:
  using TextTable = QHash<QString, QString>;

  // Uses the server's settings (debug mode), its language service and the preferences (the cached list).
  explicit LanguageProvider(const AppServices& services, QObject* parent = nullptr);

  QString currentLanguageCode() const { return m_currentLanguageCode; }
  // {"code": currentLanguageCode}
  QVariantMap currentLanguage() const;
  // The text of key in the current language, "{0}", "{1}", … replaced by args. A missing key gives "" (the key
  // itself in debug mode).
  QString translate(const QString& key, const QStringList& args = {}) const;
  // The text of key, or key itself when it has none (server texts such as menu titles that may be plain text).
  QString translateOrKey(const QString& key, const QStringList& args = {}) const;

  const QHash<QString, TextTable>& languageConfigs() const { return m_languageConfigs; }
  const QList<api::LanguageSupportItem>& supportedLanguages() const { return m_supportedLanguages; }
  bool isLoading() const { return m_isLoading; }
  std::optional<QString> lastError() const { return m_lastError; }

  QList<api::LanguageMenuEntry> getSupportedLanguagesForUI() const;
  static QList<api::LanguageSupportItem> defaultSupportedLanguages();
  // Letters, digits, "_" and "-", at most 20: the only codes that may name a file.
  static bool isPlainLanguageCode(const QString& code);

  // Makes code current and loads its texts, server first; completes when that load has ended. A switch made
  // while another load runs waits for it and then loads.
  QCoro::Task<void> setLanguage(QString code);
  // setLanguage for the title bar's menu.
  QCoro::Task<void> changeLanguage(QString code);
  // The language list from the server, then the current language's texts.
  QCoro::Task<void> initialize();
  // The stored language list (or the server's), then the current language's texts.
  QCoro::Task<void> initializeAfterLogin();
  // Refreshes the current language's texts from the server without notifying; false on any failure.
  QCoro::Task<bool> syncLanguageConfig();
  // Loads the built-in resource texts of code.
  QCoro::Task<void> loadLanguageConfigFromFile(QString code);

  // Replaces the text table of one language as a whole and notifies.
  void setLanguageTable(const QString& code, const Json& table);
  // Makes code current without loading anything and notifies.
  void setCurrentLanguageCode(const QString& code);

 signals:
  void changed();
  // isLoading went back to false.
  void loadingFinished();

 private:
  struct ServerStepResult {
    bool ok = false;
    QString error;
  };

  QCoro::Task<void> loadLanguageConfig(QString code, bool forceRefresh = false);
  QCoro::Task<ServerStepResult> runServerStep(QString code);
  // Language file, then resource file. notifyOnFile: whether a table taken from the language file notifies.
  void fallBack(const QString& code, bool notifyOnFile);
  void finishLoading(bool notify);
  std::optional<Json> loadCachedConfig(const QString& code);
  bool saveLanguageConfigToFile(const QString& code, const Json& table);
  void loadResourceConfig(const QString& code);
  void storeTable(const QString& code, const Json& table);
  // table with the built-in texts of every key it lacks, so a partial table from the server or the language
  // file never blanks a label that the tool has a text for.
  static Json withBuiltInTexts(const QString& code, Json table);

  QCoro::Task<void> loadSupportedLanguages(bool forceRefresh);
  std::optional<QList<api::LanguageSupportItem>> loadCachedSupportedLanguages();
  void saveCachedSupportedLanguages(const QList<api::LanguageSupportItem>& list);
  void useDefaultSupportedLanguagesIfEmpty();

  static QString languageFilePath(const QString& code);

  const ApiConfig& m_config;
  LanguageApiService& m_languageApi;
  Preferences& m_preferences;
  QString m_currentLanguageCode = QStringLiteral("en");
  QHash<QString, TextTable> m_languageConfigs;
  QHash<QString, TextTable> m_lowerCaseIndex;  // per language: lower-cased key → first such key in table order
  QList<api::LanguageSupportItem> m_supportedLanguages;
  bool m_isLoading = false;
  std::optional<QString> m_lastError;
};

// language->translateOrKey(key, args), or key itself without a language.
QString translateOrKey(const LanguageProvider* language, const QString& key, const QStringList& args = {});
