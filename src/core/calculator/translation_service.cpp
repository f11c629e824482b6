/*
 * Keeps the labels of one language as a JSON object and answers dot-path lookups in it. A load
 * tries its sources in turn and stops at the first that yields an object; the getters build a path
 * from their arguments and leave the search to translate. Both sides meet only in m_table, which
 * loading replaces and lookups read, so a lookup made before a load gives back its fallback.
 * Failed reads end as diagnostic lines, and the next source is tried.
 */
#include "core/calculator/translation_service.h"

#include <QDir>
#include <QFileInfo>

#include "core/app/diagnostics.h"
#include "core/calculator/calc_files.h"
#include "core/calculator/calc_json.h"
#include "core/calculator/calc_value.h"
#include "core/util/atomic_file.h"
#include "core/util/service_slot.h"

namespace {

ServiceSlot<TranslationService> g_translationService("TranslationService");

const QString kEnglishFile = QStringLiteral("deviceCalculation_en.json");

// The type is checked only after a successful parse, so a syntax error keeps its own message.
// Callers pass an empty error and may use the result only if it is still empty: the text [1]
// parses, yet it sets the error because a list holds no labels.
Json decodeObject(const QByteArray& text, QString* error) {
  Json json = json::parse(text, error);
  if (error->isEmpty() && !json.is_object()) {
    *error = QStringLiteral("expected a Map of labels, got ") + record_json::typeName(json);
  }
  return json;
}

}  // namespace

void TranslationService::initInstance() { g_translationService.create(new TranslationService()); }
void TranslationService::freeInstance() { g_translationService.free(); }
TranslationService& TranslationService::instance() { return g_translationService.get(); }

// A missing file returns false without a diagnostic, since the caller has other sources to try; a
// file that exists but cannot be used writes one. m_table changes only on success.
bool TranslationService::loadLocal(const QString& path, const QString& failureLine) {
  if (!QFileInfo::exists(path)) return false;
  QString cause;
  Json json = json::readFile(path, &cause);
  if (cause.isEmpty() && !json.is_object()) {
    cause = QStringLiteral("expected a Map of labels, got ") + record_json::typeName(json);
  }
  if (!cause.isEmpty()) {
    diag(failureLine + cause);
    return false;
  }
  m_table = std::move(json);
  return true;
}

// The result tells whether the table was loaded, not whether the local copy was made: once m_table
// is set, each later failure is only reported and the method still returns true.
bool TranslationService::loadAsset(const QString& language, const QString& fileName) {
  const QString failureLine =
      QStringLiteral("Error loading assets translations for ") + language + QStringLiteral(": ");
  QString cause;
  const QByteArray text = calc_files::readAsset(QStringLiteral("assets/lang/") + fileName, &cause);
  Json json;
  if (cause.isEmpty()) json = decodeObject(text, &cause);
  if (!cause.isEmpty()) {
    diag(failureLine + cause);
    return false;
  }
  m_table = std::move(json);
  // A failed copy leaves the labels loaded.
  const QString folder = calc_files::localPath(QStringLiteral("lang"));
  if (!QFileInfo::exists(folder)) {
    if (!QDir().mkpath(folder)) {
      diag(failureLine + QStringLiteral("cannot create ") + folder);
      return true;
    }
    diag(QStringLiteral("✓ Created lang directory: ") + folder);
  }
  // Writes the asset's own bytes, not the parsed table printed again. Later loads of this language
  // find this copy through loadLocal and read the asset only if the copy is gone or unusable.
  if (!atomic_file::write(folder + QLatin1Char('/') + fileName, text, &cause)) diag(failureLine + cause);
  return true;
}

void TranslationService::loadTranslations(const QString& language) {
  // Drops the former language first, so that its labels cannot remain when the sources below fail.
  m_table.reset();
  const QString fileName = calc_files::labelFileName(language);
  bool loaded = false;
  // An empty name means the language code gives no file; both of its own sources are then skipped
  // and the English labels are next.
  if (!fileName.isEmpty()) {
    loaded = loadLocal(calc_files::localPath(QStringLiteral("lang/") + fileName),
                       QStringLiteral("Error loading local translations for ") + language + QStringLiteral(": "));
    if (!loaded) loaded = loadAsset(language, fileName);
  }
  // For "en" the sources above were already the English ones, so they are not tried a second time.
  if (!loaded && language != QLatin1String("en")) {
    loaded = loadLocal(calc_files::localPath(QStringLiteral("lang/") + kEnglishFile),
                       QStringLiteral("Error loading local default translations: "));
    if (!loaded) {
      QString cause;
      const QByteArray text = calc_files::readAsset(QStringLiteral("assets/lang/") + kEnglishFile, &cause);
      Json json;
      if (cause.isEmpty()) json = decodeObject(text, &cause);
      if (cause.isEmpty()) {
        m_table = std::move(json);
        loaded = true;
      } else {
        diag(QStringLiteral("Error loading assets default translations: ") + cause);
      }
    }
  }
  // An empty object rather than no value: hasLabels() turns true, lookups end in their fallbacks,
  // and getTip can search the table as an object.
  if (!loaded) m_table = Json::object();
}

// Walks down one object per piece: "UI.battery.Label" goes from "UI" to "battery" to "Label".
// Every dot separates, so a key is matched only by a piece without dots. The pointer moves within
// m_table and copies no subtree.
QString TranslationService::translate(const QString& path, const QString& fallback) const {
  if (!m_table) return fallback;
  const Json* current = &*m_table;
  for (const QString& piece : path.split(QLatin1Char('.'))) {
    // Stops a path that goes on below a plain value, such as "Unit.V.x" where "Unit.V" is a
    // string.
    if (!current->is_object()) return fallback;
    const auto it = current->find(piece.toStdString());
    if (it == current->end()) return fallback;
    current = &*it;
  }
  if (current->is_null()) return fallback;
  // Whatever the path ends at is printed, so a number or an object found there gives its text, not
  // the fallback.
  return calc_print::json(*current);
}

QString TranslationService::getFormulaName(const QString& formulaName) const {
  return translate(QStringLiteral("Formula.") + formulaName, formulaName);
}
QString TranslationService::getUnit(const QString& unitKey) const {
  return translate(QStringLiteral("Unit.") + unitKey, unitKey);
}
QString TranslationService::getUILabel(const QString& elementId) const {
  return translate(QStringLiteral("UI.") + elementId + QStringLiteral(".Label"), elementId);
}
QString TranslationService::getOptionLabel(const QString& elementId, const QString& optionText) const {
  return translate(QStringLiteral("UI.") + elementId + QStringLiteral(".Options.") + optionText, optionText);
}
// Here the option is an object with its own "Label", while getOptionLabel takes the text stored
// directly under the option's key.
QString TranslationService::getComboOptionLabel(const QString& elementId, const QString& optionKey) const {
  return translate(
      QStringLiteral("UI.") + elementId + QStringLiteral(".Options.") + optionKey + QStringLiteral(".Label"),
      optionKey);
}
QString TranslationService::getComboInputLabel(const QString& elementId, const QString& optionKey,
                                               const QString& variable) const {
  return translate(QStringLiteral("UI.") + elementId + QStringLiteral(".Options.") + optionKey +
                       QStringLiteral(".Inputs.") + variable + QStringLiteral(".Label"),
                   variable);
}
QString TranslationService::getModeName(const QString& modeName) const {
  return translate(QStringLiteral("Mode.") + modeName, modeName);
}
QString TranslationService::getPageText(const QString& key) const {
  return translate(QStringLiteral("Page.") + key, key);
}

// A miss is noticed by comparing the result with the trimmed tip, so a label that equals its own
// key is reported as well.
QString TranslationService::getTip(const QString& tip) const {
  const QString trimmed = tip.trimmed();
  const QString text = translate(QStringLiteral("Tip.") + trimmed, trimmed);
  if (m_table && text == trimmed) {
    diag(QStringLiteral("⚠️ Translation not found for tip: \"") + trimmed + QLatin1Char('"'));
    const auto tips = m_table->find("Tip");
    // Stays "null" when the table has no "Tip" object; an empty one prints as "()".
    QString keys = QStringLiteral("null");
    if (tips != m_table->end() && tips->is_object()) {
      QStringList names;
      for (const auto& [key, value] : tips->items()) names.append(QString::fromStdString(key));
      keys = QLatin1Char('(') + names.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    diag(QStringLiteral("   Available Tip keys: ") + keys);
  }
  return text;
}
