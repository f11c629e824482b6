#include "ui/files/configuration_page.h"

#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "ui/files/configuration_mod_page.h"
#include "ui/kit/kit_font.h"

namespace files {

ConfigurationPage::ConfigurationPage(AppRoot& root, std::function<void(bool)> onHidePrimaryNav, QWidget* parent)
    : QWidget(parent), m_root(root), m_onHidePrimaryNav(std::move(onHidePrimaryNav)) {
  setObjectName(QStringLiteral("configurationFileList"));
  m_stack = new QStackedLayout(this);
  m_list = new QWidget(this);
  m_list->setObjectName(QStringLiteral("fileList"));
  auto* column = new QVBoxLayout(m_list);
  column->setContentsMargins(24, 16, 24, 16);
  LanguageProvider* language = root.get<LanguageProvider>();
  auto* title = new QLabel(translateOrKey(language, QStringLiteral("gui_file")));
  title->setFont(kitFont(16, QFont::Bold));
  column->addWidget(title);
  column->addStretch(1);
  m_stack->addWidget(m_list);
}

ConfigurationModPage* ConfigurationPage::editor() const { return m_editor; }

void ConfigurationPage::startNewFile() {
  if (m_onHidePrimaryNav) m_onHidePrimaryNav(true);
}

void ConfigurationPage::leaveModelPicker() {
  if (m_onHidePrimaryNav) m_onHidePrimaryNav(false);
}

void ConfigurationPage::returnToList() {
  m_stack->setCurrentWidget(m_list);
  if (m_onHidePrimaryNav) m_onHidePrimaryNav(false);
}

void ConfigurationPage::openEditor(ConfigurationFilePtr file) {
  delete m_editor;
  m_editor = new ConfigurationModPage(m_root, std::move(file), this);
  m_stack->addWidget(m_editor);
  m_stack->setCurrentWidget(m_editor);
  if (m_onHidePrimaryNav) m_onHidePrimaryNav(false);
}

}  // namespace files
