#pragma once
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "core/app/app_services.h"
#include "core/config/configuration_file.h"
#include "core/files/configuration_page_state.h"
#include "core/link/device_item.h"
#include "ui/files/configuration_list_item.h"

class ConfigurationModPage;
class ConfigurationSelectPage;
class ImportConfigDialogSimple;
class QLabel;
class QLineEdit;
class QStackedLayout;
class QVBoxLayout;
class WindowsTools;

namespace files {

// The configuration-file list shown at the device panel's rail index 1: header with search, import and create,
// the column headings, the rows of cloud and local files (or the empty state), and in its place the model
// picker of a new file or the file editor. It tells its host when the rail should hide (while a model is picked).
class ConfigurationPage : public QWidget {
  Q_OBJECT
 public:
  // services: the window's, with its root.
  ConfigurationPage(const AppServices& services, std::function<void(bool)> onHidePrimaryNav, QWidget* parent = nullptr);

  ConfigurationPageState* state() const { return m_state; }

  // The model picker of a new file opens (the rail hides) and is left again.
  void startNewFile();
  void leaveModelPicker();
  // Back from the editor to the list.
  void returnToList();
  // Opens (or switches to) the editor of a file.
  void openEditor(ConfigurationFilePtr file);
  ConfigurationModPage* editor() const;
  ConfigurationSelectPage* picker() const;
  // Shows the import dialog; the list reloads when it reports an import, and again when it closes with success.
  ImportConfigDialogSimple* _importConfigFiles();

  QList<ConfigurationListItem*> rows() const { return m_rows; }
  QLineEdit* searchBox() const { return m_search; }
  QWidget* headings() const { return m_headings; }
  QWidget* emptyState() const { return m_empty; }
  QWidget* loadingIndicator() const { return m_loading; }
  // The file manager the rows reveal files in (null: the platform's).
  void setWindowsTools(WindowsTools* tools) { m_windowsTools = tools; }

 signals:
  // The picker chose the model of a new file.
  void modelChosen(DeviceItemPtr device);

 private:
  QWidget* buildList();
  QWidget* buildEmptyState();
  void redraw();
  void syncSubViews();
  void syncRows();
  void syncRowsOnce();
  ConfigurationListItem::Params rowParams(const ConfigurationFile& file, int index);

  AppServices m_services;
  AppRoot& m_root;
  ConfigurationPageState* m_state;
  QStackedLayout* m_stack;
  QWidget* m_list;
  QLineEdit* m_search;
  QWidget* m_headings;
  QStackedLayout* m_body;
  QWidget* m_loading;
  QWidget* m_rowsHost;
  QVBoxLayout* m_rowsLayout;
  QWidget* m_rowsView;
  QWidget* m_empty;
  QList<ConfigurationListItem*> m_rows;
  QStringList m_rowKeys;
  bool m_syncingRows = false;
  bool m_rowsStale = false;
  QPointer<ConfigurationSelectPage> m_picker;
  QPointer<ConfigurationModPage> m_editor;
  WindowsTools* m_windowsTools = nullptr;
};

}  // namespace files
