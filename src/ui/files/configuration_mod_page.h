#pragma once
#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "core/app/app_services.h"
#include "core/config/configuration_file.h"

class AppRoot;
class BaseConfigPage;
class CommonButton;
class ConfigurationModPageState;
class CustomCommandPage;
class LeftSidebarWidget;
class QLabel;

// The configuration-file editor: a tool row (back, name, place, the file operations, save as, save), the
// sidebar's file-editor menu of the model's instruction types and, beside it, the configuration page of the chosen
// type or the custom-command page, both in configuration-file mode. Leaving with changes asks first.
class ConfigurationModPage : public QWidget {
  Q_OBJECT
 public:
  // What the list page does for the editor's buttons.
  struct Callbacks {
    std::function<void()> onBack;
    std::function<void(const QString& path)> onDelete;
    std::function<void()> onUpload;
    std::function<void(const QString& key)> onApply;  // "bluetooth" or "serial"
    std::function<void()> onSave;
    std::function<void(const QString&)> onDownload;
  };
  // services: the window's, with its root.
  ConfigurationModPage(const AppServices& services, ConfigurationFilePtr file, Callbacks callbacks = {},
                       QWidget* parent = nullptr);

  ConfigurationFilePtr file() const { return m_file; }
  ConfigurationModPageState* state() const { return m_state; }
  LeftSidebarWidget* sidebar() const { return m_sidebar; }
  BaseConfigPage* configPage() const;
  CustomCommandPage* customPage() const;
  // The tool row's buttons by their text key ("gui_save", "gui_download", …); null when not shown.
  CommonButton* toolButton(const QString& key) const;
  QWidget* backButton() const { return m_back; }
  QLabel* nameLabel() const { return m_name; }
  // The line naming the file's configuration commands that no form shows; hidden while there are none.
  QLabel* unshownNotice() const { return m_unshownNotice; }
  // The save button: the shown configuration page's values into the file and the file published, or only the
  // publish while the custom-command page is on show.
  void save();
  // The back control: leaves at once or after the discard question.
  QCoro::Task<void> leave();

 private:
  QWidget* buildToolRow();
  // The tool row built again from the file: a save can give a new file its origin, and with it "gui_delete".
  void refreshToolRow();
  static QCoro::Task<void> saveThenRefresh(QPointer<ConfigurationModPage> self, QCoro::Task<void> save);
  void redraw();
  void showUnshownNotice();
  void showContent();

  AppServices m_services;
  AppRoot& m_root;
  ConfigurationFilePtr m_file;
  Callbacks m_callbacks;
  ConfigurationModPageState* m_state;
  LeftSidebarWidget* m_sidebar;
  QWidget* m_toolRow = nullptr;
  QWidget* m_content;
  QWidget* m_back = nullptr;
  QLabel* m_name = nullptr;
  QLabel* m_unshownNotice = nullptr;
  QList<std::pair<QString, CommonButton*>> m_buttons;
  QPointer<BaseConfigPage> m_page;
  QPointer<CustomCommandPage> m_custom;
};
