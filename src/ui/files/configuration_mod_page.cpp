#include "ui/files/configuration_mod_page.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/app/detached_task.h"
#include "core/config/base_config_page_state.h"
#include "core/config/current_device_provider.h"
#include "core/util/json.h"
#include "ui/config/base_config_page.h"
#include "ui/config/configuration_page.h"
#include "ui/device/left_sidebar_widget.h"

ConfigurationModPage::ConfigurationModPage(AppRoot& root, ConfigurationFilePtr file, QWidget* parent)
    : QWidget(parent), m_root(root), m_file(std::move(file)) {
  setObjectName(QStringLiteral("configurationModPage"));
  if (CurrentDeviceProvider* devices = root.get<CurrentDeviceProvider>()) {
    devices->setConfigFile(m_file);
    devices->setIsConfigFileMode(true);
  }
  LeftSidebarWidget::Options options;
  options.navIndex = 1;
  options.selectedIndex = -1;
  options.onSelect = [this](int index) { select(index); };
  m_sidebar = new LeftSidebarWidget(root, options);
  m_content = new QWidget;
  auto* contentLayout = new QVBoxLayout(m_content);
  contentLayout->setContentsMargins(0, 0, 0, 0);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(m_sidebar);
  row->addWidget(m_content, 1);
}

BaseConfigPage* ConfigurationModPage::configPage() const { return m_page; }

void ConfigurationModPage::select(int index) {
  m_sidebar->setSelectedIndex(index);
  const CommonFlagProvider::MenuRows& rows = m_sidebar->state().menuItems();
  if (index < 0 || index >= rows.size()) return;
  const Json& row = *rows[index];
  LanguageProvider* language = m_root.get<LanguageProvider>();
  const QString title = translateOrKey(language, json::stringOr(row, "title"));
  const std::optional<qint64> id = row.contains("id") && row["id"].is_number_integer()
                                       ? std::optional<qint64>(row["id"].get<qint64>())
                                       : std::nullopt;
  if (m_page) {
    m_page->setPage(title, id);
    return;
  }
  m_page = new BaseConfigPage(m_root, title, id);
  m_content->layout()->addWidget(m_page);
}

void ConfigurationModPage::save() {
  if (!m_page) return;
  BaseConfigPageState* state = m_page->state();
  detachTask(state, "BaseConfigPageState::saveCurrentConfigToFile", state->saveCurrentConfigToFile(false));
}
