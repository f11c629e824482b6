/*
 * Builds the device item for a configuration file's model in three steps: search the model list by
 * code, fetch the details of the match, and apply the apply page's item rule. An empty code or no
 * match gives a null item, while failed details only mean that the list's entry is used.
 */
#include "core/apply/config_file_device_item.h"

#include <algorithm>
#include <memory>

#include "core/api/language_provider.h"
#include "core/api/view_models/device_model_list_view_model.h"
#include "core/api/view_models/device_model_view_model.h"
#include "core/app/diagnostics.h"
#include "core/connection/device_item_rule.h"
#include "core/util/web_address.h"

namespace config_file_device_item {

// The file is taken by value because it is read again after a suspension; both services are
// references and must outlive the task.
QCoro::Task<DeviceItemPtr> fetch(ConfigurationFile file, DeviceModelListApiService& modelList,
                                 DeviceModelApiService& models, QPointer<LanguageProvider> texts) {
  if (file.modelCode.isEmpty()) {
    diag(QStringLiteral("No matching device model found: "));
    co_return DeviceItemPtr();
  }
  auto list = std::make_unique<DeviceModelListViewModel>(modelList);
  co_await list->fetchModelList(file.modelCode);
  const QList<DeviceModel> found = list->models();
  // The whole code must match, ignoring case: "qs600" finds "QS600" but not "QS600X".
  const auto match = std::find_if(found.begin(), found.end(), [&file](const DeviceModel& model) {
    return model.modelCode && model.modelCode->compare(file.modelCode, Qt::CaseInsensitive) == 0;
  });
  if (match == found.end() || (!match->id && !match->modelCode)) {
    diag(QStringLiteral("No matching device model found: ") + file.modelCode);
    co_return DeviceItemPtr();
  }
  DeviceModel model = *match;
  if (model.id) {
    auto detail = std::make_unique<DeviceModelViewModel>(models);
    co_await detail->fetchModel(*model.id);
    const ApiResponse<ModelResponse>& reply = detail->modelResponse();
    // Without a successful reply, model keeps the list's entry.
    if (reply.status == ApiStatus::success && reply.data) {
      model = reply.data->data;
      QStringList drivers;
      for (const QString& driver : model.drivers.value_or(QStringList())) drivers << web_address::shown(driver);
      diag(QStringLiteral("Retrieved device details: %1, baud rate %2, drivers %3")
               .arg(model.modelCode.value_or(QString()), model.baudRate.value_or(QString()),
                    drivers.join(QLatin1Char(','))));
    }
  }
  const DeviceItemRule rule(DeviceItemRule::applyPage(),
                            [texts](const QString& key) { return translateOrKey(texts, key); });
  co_return rule.build(model);
}

}  // namespace config_file_device_item
