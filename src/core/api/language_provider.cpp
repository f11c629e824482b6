#include "core/api/language_provider.h"

#include <qcoro/qcorosignal.h>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <algorithm>

#include "core/api/api_config.h"
#include "core/api/built_in_languages.h"
#include "core/api/l10n.h"
#include "core/api/language_api_service.h"
#include "core/app/app_services.h"
#include "core/app/diagnostics.h"
#include "core/app/preferences.h"
#include "core/app/signal_wait.h"
#include "core/util/atomic_file.h"
#include "core/util/clock.h"
#include "core/util/web_address.h"

// The resource of a static library must be registered by name from outside any namespace.
static void registerLanguageResources() { Q_INIT_RESOURCE(language_resources); }

namespace {

constexpr qint64 kValiditySeconds = 604800;
const QString kLoadingSkipped = QStringLiteral("Language configuration loading in progress, skipping");
const QString kListKey = QStringLiteral("supported_languages");
const QString kListTimeKey = QStringLiteral("supported_languages_update_time");

QString resourceName(const QString& code) { return QStringLiteral("assets/lang/") + code + QStringLiteral(".json"); }

// Code points that draw nothing wherever they stand, though their category says otherwise (Unicode's
// default-ignorable code points: soft hyphen, combining grapheme joiner, the Hangul fillers, variation selectors,
// U+180E, ...), the braille blank, which draws an empty cell, and the object replacement character, a symbol by
// its category that only holds the place of an object the text does not have (text layout draws nothing for it).
bool drawsNothing(char32_t c) {
  static constexpr std::pair<char32_t, char32_t> kRanges[] = {
      {0x00AD, 0x00AD}, {0x034F, 0x034F},   {0x061C, 0x061C},   {0x115F, 0x1160},   {0x17B4, 0x17B5},
      {0x180B, 0x180F}, {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x206F},   {0x2800, 0x2800},
      {0x3164, 0x3164}, {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFF8},
      {0xFFFC, 0xFFFC}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
  };
  return std::any_of(std::begin(kRanges), std::end(kRanges),
                     [c](const auto& range) { return c >= range.first && c <= range.second; });
}

// Left out wherever it stands when a text is compared with its key: format and control characters and the above.
bool isInvisible(char32_t c) {
  return QChar::category(c) == QChar::Other_Format || QChar::category(c) == QChar::Other_Control || drawsNothing(c);
}

// A letter, digit, punctuation mark or symbol that draws. A combining mark alone, a blank, a private-use or
// unassigned code point (no font of the tool has a picture for it) draws no label; nor does the replacement
// character, which draws only the mark of a character lost on the way.
bool draws(char32_t c) {
  if (drawsNothing(c) || c == 0xFFFD) return false;
  switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
    case QChar::Symbol_Math:
    case QChar::Symbol_Currency:
    case QChar::Symbol_Modifier:
    case QChar::Symbol_Other: return true;
    default: return false;
  }
}

// The code point at text[i] (a pair of surrogates counts as the one character it is) and its length in units.
std::pair<char32_t, qsizetype> codePointAt(QStringView text, qsizetype i) {
  if (i + 1 < text.size() && text[i].isHighSurrogate() && text[i + 1].isLowSurrogate()) {
    return {QChar::surrogateToUcs4(text[i], text[i + 1]), 2};
  }
  return {text[i].unicode(), 1};
}

// text as a reader compares it: without its invisible characters wherever they stand and without blanks at its ends.
QString comparedForm(const QString& text) {
  QString kept;
  bool removed = false;
  for (qsizetype i = 0; i < text.size();) {
    const auto [c, length] = codePointAt(text, i);
    if (isInvisible(c)) {
      if (!removed) kept = text.left(i);
      removed = true;
    } else if (removed) {
      kept += QStringView(text).mid(i, length);
    }
    i += length;
  }
  return (removed ? kept : text).trimmed();
}

bool drawsSomething(const QString& text) {
  for (qsizetype i = 0; i < text.size();) {
    const auto [c, length] = codePointAt(text, i);
    if (draws(c)) return true;
    i += length;
  }
  return false;
}

// Whether a row gives a text to show: a key, and a text that draws something (a letter, digit, punctuation mark or
// symbol, not a filler) and that is not the key itself once both are read without their invisible characters (in
// any letter case: "gui_pass\u200Bword" is the key "gui_password"). Other rows count as missing, so the built-in
// text shows in their place and none of them is kept.
bool isUsableText(const QString& key, const QString& text) {
  const QString shownKey = comparedForm(key);
  return !shownKey.isEmpty() && drawsSomething(text) && comparedForm(text).compare(shownKey, Qt::CaseInsensitive) != 0;
}

// table without its rows that give no text (see isUsableText).
Json usableTexts(const Json& table) {
  std::vector<std::pair<std::string, Json>> kept;
  kept.reserve(table.size());
  for (auto it = table.begin(); it != table.end(); ++it) {
    if (isUsableText(QString::fromStdString(it.key()), QString::fromStdString(it->get<std::string>()))) {
      kept.emplace_back(it.key(), *it);
    }
  }
  return json::objectOf(std::move(kept));
}

// A JSON object whose every value is a text; "" or the failure.
QString textTableProblem(const Json& table) {
  if (!table.is_object()) return QStringLiteral("not a JSON object");
  for (auto it = table.begin(); it != table.end(); ++it) {
    if (!it->is_string()) return QStringLiteral("value of ") + QString::fromStdString(it.key()) + " is not a text";
  }
  return QString();
}

// Reads and checks a language file or resource; nullopt with *error on failure.
std::optional<Json> readTextTable(const QString& path, QString* error) {
  QString readError;
  Json table = json::readFile(path, &readError);
  if (table.is_discarded()) {
    *error = readError;
    return std::nullopt;
  }
  if (const QString problem = textTableProblem(table); !problem.isEmpty()) {
    *error = problem;
    return std::nullopt;
  }
  return table;
}

}  // namespace

LanguageProvider::LanguageProvider(const AppServices& services, QObject* parent)
    : QObject(parent),
      m_config(*services.apiConfig),
      m_languageApi(*services.languageApi),
      m_preferences(*services.preferences) {
  registerLanguageResources();
}

QVariantMap LanguageProvider::currentLanguage() const {
  return QVariantMap{{QStringLiteral("code"), m_currentLanguageCode}};
}

QString LanguageProvider::translateOrKey(const QString& key, const QStringList& args) const {
  const QString text = translate(key, args);
  return text.isEmpty() ? key : text;
}

QString translateOrKey(const LanguageProvider* language, const QString& key, const QStringList& args) {
  return language ? language->translateOrKey(key, args) : key;
}

QString LanguageProvider::translate(const QString& key, const QStringList& args) const {
  std::optional<QString> text;
  const auto table = m_languageConfigs.constFind(m_currentLanguageCode);
  if (table != m_languageConfigs.constEnd()) {
    const auto exact = table->constFind(key);
    if (exact != table->constEnd()) text = *exact;
    if (!text || !isUsableText(key, *text)) {
      const auto index = m_lowerCaseIndex.constFind(m_currentLanguageCode);
      const auto folded = index->constFind(key.toLower());
      text = folded == index->constEnd() ? std::nullopt : std::optional<QString>(table->value(*folded));
    }
  }
  // A text that would show as a blank, or as the key, is missing (every table judged alike, whatever its source).
  if (!text || !isUsableText(key, *text)) return m_config.debugMode() ? key : QString();
  QString result = *text;
  for (qsizetype i = 0; i < args.size(); ++i) {
    result.replace(QLatin1Char('{') + QString::number(i) + QLatin1Char('}'), args[i]);
  }
  return result;
}

QList<api::LanguageSupportItem> LanguageProvider::defaultSupportedLanguages() { return api::builtInLanguages(); }

bool LanguageProvider::isPlainLanguageCode(const QString& code) {
  // Checked by hand: start-up checks the saved code, and a regular expression would load its engine for it.
  if (code.isEmpty() || code.size() > 20) return false;
  return std::all_of(code.begin(), code.end(), [](QChar c) {
    return c.unicode() < 128 && (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-'));
  });
}

QList<api::LanguageMenuEntry> LanguageProvider::getSupportedLanguagesForUI() const {
  if (m_supportedLanguages.isEmpty()) return L10n::getDefaultSupportedLanguages(m_currentLanguageCode);
  return api::menuEntries(m_supportedLanguages, m_currentLanguageCode);
}

void LanguageProvider::setLanguageTable(const QString& code, const Json& table) {
  storeTable(code, table);
  emit changed();
}

void LanguageProvider::setCurrentLanguageCode(const QString& code) {
  if (code == m_currentLanguageCode) return;
  m_currentLanguageCode = code;
  emit changed();
}

void LanguageProvider::storeTable(const QString& code, const Json& table) {
  TextTable texts;
  TextTable index;
  if (table.is_object()) {
    texts.reserve(static_cast<qsizetype>(table.size()));
    for (auto it = table.begin(); it != table.end(); ++it) {
      if (!it->is_string()) continue;
      const QString key = QString::fromStdString(it.key());
      texts.insert(key, QString::fromStdString(it->get<std::string>()));
      const QString lower = key.toLower();
      if (!index.contains(lower)) index.insert(lower, key);
    }
  }
  m_languageConfigs.insert(code, std::move(texts));
  m_lowerCaseIndex.insert(code, std::move(index));
}

QCoro::Task<void> LanguageProvider::setLanguage(QString code) {
  if (code == m_currentLanguageCode) co_return;
  if (!isPlainLanguageCode(code)) {
    diag(QStringLiteral("Refused language code: ") + code);
    co_return;
  }
  m_currentLanguageCode = code;
  m_lastError.reset();
  emit changed();
  // A load of another language still running would drop this one: load once it has ended, unless a later
  // switch has taken over by then.
  while (m_isLoading) {
    diag(QStringLiteral("Language configuration loading in progress, loading after it: ") + code);
    co_await nextSignal(this, &LanguageProvider::loadingFinished);
    if (code != m_currentLanguageCode) co_return;
  }
  co_await loadLanguageConfig(code, true);
}

QCoro::Task<void> LanguageProvider::changeLanguage(QString code) { return setLanguage(std::move(code)); }

QCoro::Task<void> LanguageProvider::initialize() {
  diag(QStringLiteral("Starting language configuration initialization..."));
  const QPointer<LanguageProvider> self(this);
  co_await loadSupportedLanguages(true);
  if (!self) co_return;
  co_await loadLanguageConfig(m_currentLanguageCode);
  if (!self) co_return;
  diag(QStringLiteral("Language configuration initialization completed"));
}

QCoro::Task<void> LanguageProvider::initializeAfterLogin() {
  diag(QStringLiteral("Updating language configuration status after login..."));
  const QPointer<LanguageProvider> self(this);
  co_await loadSupportedLanguages(false);
  if (!self) co_return;
  co_await loadLanguageConfig(m_currentLanguageCode);
  if (!self) co_return;
  diag(QStringLiteral("Language configuration updated after login"));
}

QCoro::Task<void> LanguageProvider::loadLanguageConfig(QString code, bool forceRefresh) {
  if (m_isLoading) {
    diag(kLoadingSkipped);
    co_return;
  }
  m_isLoading = true;
  m_lastError.reset();
  emit changed();
  if (!isPlainLanguageCode(code)) {
    m_lastError = QStringLiteral("Refused language code: ") + code;
    diag(QStringLiteral("Failed to load language configuration: ") + *m_lastError);
    finishLoading(true);
    co_return;
  }
  if (!forceRefresh) {
    if (const std::optional<Json> cached = loadCachedConfig(code)) {
      storeTable(code, withBuiltInTexts(code, *cached));
      emit changed();
    }
  }
  const QPointer<LanguageProvider> self(this);
  const ServerStepResult step = co_await runServerStep(code);
  if (!self) co_return;
  if (step.ok) {
    emit changed();
  } else {
    diag(QStringLiteral("API request failed: ") + step.error);
    fallBack(code, true);
  }
  finishLoading(true);
}

QCoro::Task<LanguageProvider::ServerStepResult> LanguageProvider::runServerStep(QString code) {
  // The provider may go (its window closed) while the server answers: nothing of it is touched then.
  const QPointer<LanguageProvider> self(this);
  const ApiResponse<QList<LanguageItem>> response = co_await m_languageApi.queryLanguageKeys(code);
  if (!self) co_return ServerStepResult{false, QStringLiteral("the language provider is gone")};
  if (response.status != ApiStatus::success || !response.data) {
    co_return ServerStepResult{
        false, QStringLiteral("API返回失败: ") + web_address::quoted(response.message.value_or(QString()))};
  }
  // A row without a usable text (no key, a text null, blank, invisible or the key itself) is missing: it never
  // replaces an earlier row's text, and none is kept.
  std::vector<std::pair<std::string, Json>> texts;
  texts.reserve(response.data->size());
  for (const LanguageItem& row : *response.data) {
    if (isUsableText(row.key, row.value)) texts.emplace_back(row.key.toStdString(), row.value.toStdString());
  }
  // No texts at all is no table to show or keep: the language file or the built-in texts serve instead.
  if (texts.empty()) {
    co_return ServerStepResult{
        false, QStringLiteral("the server's text table holds no text (%1 rows)").arg(response.data->size())};
  }
  const Json table = json::objectOf(std::move(texts));
  storeTable(code, withBuiltInTexts(code, table));
  // The table just received is the freshest there is: a file that cannot be written does not replace it.
  saveLanguageConfigToFile(code, table);
  co_return ServerStepResult{true, QString()};
}

void LanguageProvider::fallBack(const QString& code, bool notifyOnFile) {
  if (const std::optional<Json> cached = loadCachedConfig(code)) {
    storeTable(code, withBuiltInTexts(code, *cached));
    if (notifyOnFile) emit changed();
    diag(QStringLiteral("Successfully loaded language configuration from cache: ") + code);
    return;
  }
  diag(QStringLiteral("Cache not found, loading language configuration from local resource file: ") + code);
  loadResourceConfig(code);
}

void LanguageProvider::finishLoading(bool notify) {
  m_isLoading = false;
  if (notify) emit changed();
  emit loadingFinished();
}

QString LanguageProvider::languageFilePath(const QString& code) {
  return QDir::current().filePath(QStringLiteral("assets/lang/") + code + QStringLiteral(".json"));
}

std::optional<Json> LanguageProvider::loadCachedConfig(const QString& code) {
  if (!isPlainLanguageCode(code)) {
    diag(QStringLiteral("Failed to load language cache: refused language code ") + code);
    return std::nullopt;
  }
  const QString path = languageFilePath(code);
  const QFileInfo info(path);
  if (!info.exists()) return std::nullopt;
  diag(QStringLiteral("Loading language configuration from local file: ") + path);
  QString error;
  std::optional<Json> table = readTextTable(path, &error);
  if (!table) {
    diag(QStringLiteral("Failed to load language cache: ") + error);
    return std::nullopt;
  }
  if (info.lastModified().secsTo(clock_source::now()) > kValiditySeconds) {
    diag(QStringLiteral("Language cache file expired: ") + code);
    return std::nullopt;
  }
  // A file an earlier version saved with rows that give no text: those rows are missing.
  return usableTexts(*table);
}

bool LanguageProvider::saveLanguageConfigToFile(const QString& code, const Json& table) {
  if (!isPlainLanguageCode(code)) {
    diag(QStringLiteral("Failed to save language configuration to file: refused language code ") + code);
    return false;
  }
  const QString folder = QDir::current().filePath(QStringLiteral("assets/lang"));
  if (!QFileInfo(folder).isDir()) {
    if (!QDir().mkpath(folder)) {
      diag(QStringLiteral("Failed to save language configuration to file: cannot create ") + folder);
      return false;
    }
    diag(QStringLiteral("Creating language configuration directory: ") + QFileInfo(folder).absoluteFilePath());
  }
  const QString path = languageFilePath(code);
  QString error;
  if (!atomic_file::write(path, json::dumpIndented(table), &error)) {
    diag(QStringLiteral("Failed to save language configuration to file: ") + error);
    return false;
  }
  diag(QStringLiteral("Language configuration saved to file: ") + QFileInfo(path).absoluteFilePath());
  return true;
}

Json LanguageProvider::withBuiltInTexts(const QString& code, Json table) {
  // The language's own built-in texts, else the English ones (the tool's first language).
  QString error;
  std::optional<Json> builtIn;
  if (isPlainLanguageCode(code)) builtIn = readTextTable(QStringLiteral(":/") + resourceName(code), &error);
  if (!builtIn) builtIn = readTextTable(QStringLiteral(":/") + resourceName(QStringLiteral("en")), &error);
  if (!builtIn) return table;
  // A key the table holds in another letter case is there: translate finds it through the case-blind lookup.
  QSet<QString> held;
  for (auto it = table.begin(); it != table.end(); ++it) held.insert(QString::fromStdString(it.key()).toLower());
  for (auto it = builtIn->begin(); it != builtIn->end(); ++it) {
    if (!held.contains(QString::fromStdString(it.key()).toLower())) table[it.key()] = *it;
  }
  return table;
}

QCoro::Task<void> LanguageProvider::loadLanguageConfigFromFile(QString code) {
  loadResourceConfig(code);
  co_return;
}

void LanguageProvider::loadResourceConfig(const QString& code) {
  const QString name = resourceName(code);
  diag(QStringLiteral("Attempting to load language configuration from file: ") + name);
  QString error;
  std::optional<Json> table;
  if (isPlainLanguageCode(code)) {
    table = readTextTable(QStringLiteral(":/") + name, &error);
  } else {
    error = QStringLiteral("refused language code ") + code;
  }
  if (table) {
    storeTable(code, *table);
    diag(QStringLiteral("Successfully loaded language configuration from file: ") + code);
  } else {
    m_lastError = error;
    diag(QStringLiteral("Failed to load language configuration from file: ") + error);
  }
  emit changed();
}

QCoro::Task<bool> LanguageProvider::syncLanguageConfig() {
  diag(QStringLiteral("Starting background language configuration sync..."));
  if (m_isLoading) {
    diag(kLoadingSkipped);
    co_return false;
  }
  const QString code = m_currentLanguageCode;
  m_isLoading = true;
  m_lastError.reset();
  const QPointer<LanguageProvider> self(this);
  const ServerStepResult step = co_await runServerStep(code);
  if (!self) co_return false;
  if (!step.ok) {
    diag(QStringLiteral("API request failed: ") + step.error);
    fallBack(code, false);
    finishLoading(false);
    co_return false;
  }
  finishLoading(false);
  if (!m_lastError) {
    diag(QStringLiteral("Background language configuration sync successful"));
    co_return true;
  }
  diag(QStringLiteral("Background language configuration sync failed: ") + *m_lastError);
  co_return false;
}

QCoro::Task<void> LanguageProvider::loadSupportedLanguages(bool forceRefresh) {
  if (!forceRefresh) {
    if (std::optional<QList<api::LanguageSupportItem>> cached = loadCachedSupportedLanguages()) {
      m_supportedLanguages = std::move(*cached);
      emit changed();
      diag(QStringLiteral("Using cached supported languages list: ") + QString::number(m_supportedLanguages.size()) +
           QStringLiteral(" languages"));
      co_return;
    }
  }
  diag(QStringLiteral("Starting to fetch supported languages list from API..."));
  const QPointer<LanguageProvider> self(this);
  const ApiResponse<LanguageSupportLists> response = co_await m_languageApi.queryLanguageSupportList();
  if (!self) co_return;
  if (response.status != ApiStatus::success || !response.data) {
    diag(QStringLiteral("Failed to get supported languages list from API: [") +
         (response.code ? QString::number(*response.code) : QStringLiteral("null")) + QStringLiteral("] ") +
         web_address::quoted(response.message.value_or(QString())));
    useDefaultSupportedLanguagesIfEmpty();
    co_return;
  }
  const QList<models::LanguageSupportItem>& rows = response.data->list;
  diag(QStringLiteral("API returned supported languages list: ") + QString::number(rows.size()) +
       QStringLiteral(" languages"));
  QList<api::LanguageSupportItem> list;
  list.reserve(rows.size());
  for (const models::LanguageSupportItem& row : rows) {
    diag(QStringLiteral("Supported language: ") + web_address::quoted(row.lang) + QStringLiteral(" - ") +
         web_address::quoted(row.laneName));
    list.append({row.lang, row.laneName});
  }
  m_supportedLanguages = list;
  saveCachedSupportedLanguages(list);
  emit changed();
  diag(QStringLiteral("Successfully retrieved supported languages list from API: ") + QString::number(list.size()) +
       QStringLiteral(" languages"));
}

void LanguageProvider::useDefaultSupportedLanguagesIfEmpty() {
  if (!m_supportedLanguages.isEmpty()) return;
  m_supportedLanguages = defaultSupportedLanguages();
  emit changed();
  diag(QStringLiteral("Using default supported languages list: ") + QString::number(m_supportedLanguages.size()) +
       QStringLiteral(" languages"));
}

std::optional<QList<api::LanguageSupportItem>> LanguageProvider::loadCachedSupportedLanguages() {
  Preferences& prefs = m_preferences;
  if (prefs.contains(kListTimeKey)) {
    const std::optional<QString> stamp = prefs.getString(kListTimeKey);
    const QDateTime updated = stamp ? QDateTime::fromString(*stamp, Qt::ISODateWithMs) : QDateTime();
    if (!updated.isValid()) {
      diag(QStringLiteral("Failed to load supported languages list cache: unreadable ") + kListTimeKey);
      return std::nullopt;
    }
    if (updated.secsTo(clock_source::now()) > kValiditySeconds) {
      diag(QStringLiteral("Supported languages list cache expired"));
      return std::nullopt;
    }
  }
  if (!prefs.contains(kListKey)) return std::nullopt;
  const std::optional<QString> text = prefs.getString(kListKey);
  const Json list = text ? json::parse(*text) : Json(Json::value_t::discarded);
  if (!list.is_array()) {
    diag(QStringLiteral("Failed to load supported languages list cache: ") + kListKey +
         QStringLiteral(" is not a JSON array"));
    return std::nullopt;
  }
  QList<api::LanguageSupportItem> items;
  for (const Json& entry : list) {
    const Json* lang = entry.is_object() && entry.contains("lang") ? &entry.at("lang") : nullptr;
    const Json* name = entry.is_object() && entry.contains("laneName") ? &entry.at("laneName") : nullptr;
    if (!lang || !name || !lang->is_string() || !name->is_string()) {
      diag(QStringLiteral("Failed to load supported languages list cache: bad entry ") + json::dump(entry));
      return std::nullopt;
    }
    items.append({QString::fromStdString(lang->get<std::string>()), QString::fromStdString(name->get<std::string>())});
  }
  diag(QStringLiteral("Loading supported languages list from cache: ") + QString::number(items.size()) +
       QStringLiteral(" languages"));
  return items;
}

void LanguageProvider::saveCachedSupportedLanguages(const QList<api::LanguageSupportItem>& list) {
  Json array = Json::array();
  for (const api::LanguageSupportItem& item : list) {
    array.push_back(Json{{"lang", item.code.toStdString()}, {"laneName", item.name.toStdString()}});
  }
  Preferences& prefs = m_preferences;
  const bool listWritten = prefs.setString(kListKey, json::dump(array));
  const QString listError = prefs.lastError();
  const bool timeWritten = prefs.setString(kListTimeKey, clock_source::now().toLocalTime().toString(Qt::ISODateWithMs));
  if (!listWritten || !timeWritten) {
    diag(QStringLiteral("Failed to save supported languages list to cache: ") +
         (listError.isEmpty() ? prefs.lastError() : listError));
    return;
  }
  diag(QStringLiteral("Supported languages list saved to cache"));
}
