#pragma once
#include <QPointer>
#include <QWidget>

#include "core/config/configuration_file.h"

class AppRoot;
class BaseConfigPage;
class LeftSidebarWidget;

// The configuration-file editor: puts its file into CurrentDeviceProvider in configuration-file mode, shows the
// file's configuration groups in the sidebar's file-editor form and the configuration page of the chosen group,
// which reads its values from the file and writes every edit into it.
class ConfigurationModPage : public QWidget {
  Q_OBJECT
 public:
  ConfigurationModPage(AppRoot& root, ConfigurationFilePtr file, QWidget* parent = nullptr);

  ConfigurationFilePtr file() const { return m_file; }
  LeftSidebarWidget* sidebar() const { return m_sidebar; }
  BaseConfigPage* configPage() const;
  // The save action: the shown page's values into the file, autosave off.
  void save();

 private:
  void select(int index);

  AppRoot& m_root;
  ConfigurationFilePtr m_file;
  LeftSidebarWidget* m_sidebar;
  QPointer<BaseConfigPage> m_page;
  QWidget* m_content;
};
