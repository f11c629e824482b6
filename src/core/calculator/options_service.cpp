#include "core/calculator/options_service.h"

#include <QFileInfo>

#include "core/app/diagnostics.h"
#include "core/calculator/calc_files.h"
#include "core/calculator/calc_json.h"
#include "core/util/service_slot.h"

namespace {

ServiceSlot<OptionsService> g_optionsService("OptionsService");

// Every array value of the object becomes a list; an element that is not an object breaks the whole file.
bool readLists(const Json& json, QHash<QString, QList<Json>>* lists, QString* error) {
  if (!json.is_object()) {
    *error = QStringLiteral("expected a Map of option lists, got ") + record_json::typeName(json);
    return false;
  }
  QHash<QString, QList<Json>> read;
  try {
    for (const auto& [key, value] : json.items()) {
      if (value.is_array()) read.insert(QString::fromStdString(key), calc_json::objectList(value, key.c_str()));
    }
  } catch (const record_json::RecordReadError& e) {
    *error = e.text();
    return false;
  }
  *lists = std::move(read);
  return true;
}

}  // namespace

void OptionsService::initInstance() { g_optionsService.create(new OptionsService()); }
void OptionsService::freeInstance() { g_optionsService.free(); }
OptionsService& OptionsService::instance() { return g_optionsService.get(); }

QString OptionsService::loadOptions() {
  const QString path = calc_files::localPath(QStringLiteral("ui_options.json"));
  QString cause;
  if (QFileInfo::exists(path)) {
    const Json json = json::readFile(path, &cause);
    if (cause.isEmpty() && readLists(json, &m_lists, &cause)) return QString();
    diag(QStringLiteral("Error loading options: ") + cause);
  }
  // A missing local file gives the built-in lists too: the folder is removed at every start of the tool.
  m_lists.clear();
  cause.clear();
  const QByteArray text = calc_files::readAsset(QStringLiteral("assets/config/ui_options.json"), &cause);
  if (cause.isEmpty()) {
    const Json json = json::parse(text, &cause);
    if (cause.isEmpty() && readLists(json, &m_lists, &cause)) return QString();
  }
  return cause;
}
