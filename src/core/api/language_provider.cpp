#include "core/api/language_provider.h"

LanguageProvider::LanguageProvider(QObject* parent) : QObject(parent) {}

QString LanguageProvider::translate(const QString& key, const QStringList& args) const {
  auto tableIt = m_languageConfigs.constFind(m_currentLanguageCode);
  if (tableIt == m_languageConfigs.constEnd()) return QString();
  const Json& texts = tableIt->texts;
  const std::string stdKey = key.toStdString();
  QString text;
  auto exact = texts.find(stdKey);
  if (exact != texts.end() && exact->is_string()) text = QString::fromStdString(exact->get<std::string>());
  if (text.isEmpty() || text == key) {
    const QString folded = tableIt->lowerToKey.value(key.toLower());
    if (!folded.isEmpty()) {
      const Json& v = texts[folded.toStdString()];
      if (v.is_string()) text = QString::fromStdString(v.get<std::string>());
    }
  }
  if (text.isEmpty() || text == key) return QString();
  for (int i = 0; i < args.size(); ++i) text.replace(QLatin1Char('{') + QString::number(i) + QLatin1Char('}'), args[i]);
  return text;
}

void LanguageProvider::setLanguageTable(const QString& code, const Json& table) {
  Table t;
  if (table.is_object()) t.texts = table;
  for (auto it = t.texts.begin(); it != t.texts.end(); ++it) {
    const QString k = QString::fromStdString(it.key());
    const QString lower = k.toLower();
    if (!t.lowerToKey.contains(lower)) t.lowerToKey.insert(lower, k);
  }
  m_languageConfigs.insert(code, std::move(t));
  emit changed();
}

void LanguageProvider::setCurrentLanguageCode(const QString& code) {
  if (code == m_currentLanguageCode) return;
  m_currentLanguageCode = code;
  emit changed();
}
