/*
 * Loads the server's models and holds them in three stages: records, built items, and the items
 * that pass the search and chip. load() fills the first and calls buildItems(), which ends in
 * applyFilter(); a new search text or chip reruns only the filter, without a server call. A
 * failure is kept as the server's message and worded when loadFailure() is called.
 */
#include "core/connection/device_model_list_state.h"

#include <exception>

#include "core/api/view_models/device_model_list_view_model.h"
#include "core/app/diagnostics.h"
#include "core/app/toast_service.h"

DeviceModelListState::DeviceModelListState(DeviceModelListViewModel* modelList, CoreUi* screen,
                                           DeviceItemRule::Translate translate, Options options, QObject* parent)
    : QObject(parent),
      m_modelList(modelList),
      m_screen(screen),
      m_translate(std::move(translate)),
      m_options(std::move(options)) {
  // Past index 0 these texts are compared with the items' labels, so they must equal what the item
  // rule gives for the same types.
  m_filterOptions = {m_translate(QStringLiteral("gui_all")), m_translate(QStringLiteral("gui_wireless")),
                     m_translate(QStringLiteral("gui_wired")), QStringLiteral("DVR")};
}

void DeviceModelListState::setSearchText(const QString& text) {
  m_searchText = text;
  applyFilter();
}

void DeviceModelListState::selectFilter(int index) {
  if (index < 0 || index >= m_filterOptions.size()) return;
  m_selectedFilterIndex = index;
  applyFilter();
}

QCoro::Task<void> DeviceModelListState::load() {
  if (m_loading || !m_modelList) co_return;
  // Set before the first co_await, so a second call during the fetch returns at once.
  m_loading = true;
  m_serverError.reset();
  m_allDevices.clear();
  m_filteredDevices.clear();
  emit changed();

  // This object may be destroyed while the fetch is suspended, so no member may be touched after
  // the co_await until self is checked.
  QPointer<DeviceModelListState> self(this);
  QPointer<DeviceModelListViewModel> modelList(m_modelList);
  CoreUi* const screen = m_screen;
  try {
    co_await modelList->fetchModelList();
    if (!self) co_return;
    m_models = modelList ? modelList->models() : QList<DeviceModel>();
    if (modelList && modelList->modelListResponse().status == ApiStatus::error) {
      // A failed call is not an empty catalogue: the technician sees what the server said.
      m_serverError = modelList->modelListResponse().message.value_or(QString());
      diag(QStringLiteral("Failed to get device list: ") + *m_serverError);
      ToastService::showError(screen, loadFailure());
    } else if (!m_models.isEmpty()) {
      buildItems();
    } else {
      ToastService::showInfo(screen, m_translate(QStringLiteral("gui_noSupportedDevice")));
    }
  } catch (const std::exception& e) {
    if (!self) co_return;
    // A load that fails must not leave the list loading for good.
    diag(QStringLiteral("Failed to get device list: ") + QString::fromLocal8Bit(e.what()));
    // An empty message still counts as a failure, unlike an unset one: loadFailure() then gives
    // the general text alone.
    m_serverError = QString();
    ToastService::showError(screen, loadFailure());
  }
  // buildItems() has already emitted changed() with loading still true; the signal below announces
  // that the load ended.
  m_loading = false;
  emit changed();
}

QString DeviceModelListState::loadFailure() const {
  if (!m_serverError) return {};
  const QString failed = m_translate(QStringLiteral("gui_getDeviceListFailed"));
  return m_serverError->isEmpty() ? failed : failed + QStringLiteral(": ") + *m_serverError;
}

void DeviceModelListState::buildItems() {
  const DeviceItemRule rule(m_options.rule, m_translate);
  m_allDevices.clear();
  m_allDevices.reserve(m_models.size());
  for (const DeviceModel& model : std::as_const(m_models)) m_allDevices.append(rule.build(model));
  applyFilter();
}

void DeviceModelListState::applyFilter() {
  // Chip 0 passes an empty label, which filter() takes as no type limit.
  const QString type = m_selectedFilterIndex > 0 ? m_filterOptions.value(m_selectedFilterIndex) : QString();
  m_filteredDevices = DeviceItemRule::filter(m_allDevices, m_searchText, type, m_options.searchDescription);
  emit changed();
}
