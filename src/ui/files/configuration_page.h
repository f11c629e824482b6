#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>

#include "core/config/configuration_file.h"

class AppRoot;
class ConfigurationModPage;
class QStackedLayout;

namespace files {

// The configuration-file list shown at the device panel's rail index 1, and the way from it into the file
// editor. It tells its host whether the rail should hide: while a new file's model is being picked.
class ConfigurationPage : public QWidget {
  Q_OBJECT
 public:
  ConfigurationPage(AppRoot& root, std::function<void(bool)> onHidePrimaryNav, QWidget* parent = nullptr);

  // The model picker of a new file opens (the rail hides) and is left again.
  void startNewFile();
  void leaveModelPicker();
  // Back from the editor to the list.
  void returnToList();
  // Opens (or switches to) the editor of a file.
  void openEditor(ConfigurationFilePtr file);
  ConfigurationModPage* editor() const;

 private:
  AppRoot& m_root;
  std::function<void(bool)> m_onHidePrimaryNav;
  QStackedLayout* m_stack;
  QWidget* m_list;
  QPointer<ConfigurationModPage> m_editor;
};

}  // namespace files
