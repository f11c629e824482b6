#pragma once
#include <qcoro/qcorotask.h>
#include <QWidget>

#include "core/debug/custom_command_page_state.h"

class CommandCardGrid;
class CommonButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QStackedLayout;

// The technician's library of custom commands: a searchable grid of cards, selection, runs, add (typed in or from
// the quick commands), edit and delete.
//
// Construction takes the window's services: `new CustomCommandPage(services)` (or with a parent) is the page of the
// route "/custom-command" and the content the device panel and the configuration-file editor embed. The mode is not
// a parameter: every build reads CurrentDeviceProvider (of the services' root):
//   - isConfigFileMode() false or unset: device mode, ConfigManager's commands of the current model and IMEI, with
//     refresh, apply and the cards' execute buttons;
//   - isConfigFileMode() true: configuration-file mode, the custom commands of configFile()->path, each change
//     written to that file and to its originFilePath copy when that file exists; no runs.
// Set the provider's mode and file before showing the page, or call rebuild() after changing them.
class CustomCommandPage : public QWidget {
  Q_OBJECT
 public:
  explicit CustomCommandPage(const AppServices& services, QWidget* parent = nullptr);

  CustomCommandPageState& state() { return m_state; }
  // The mode the page was last built in.
  bool isConfigFileMode() const { return m_fileMode; }
  // Reads the mode, the file and the lists again and redraws.
  void rebuild();

  // The dialogs (each redraws the page when it closes, however it is closed).
  QCoro::Task<void> showAddCommandDialog();
  QCoro::Task<void> showEditCommandDialog(int index, CommandConfig command);
  QCoro::Task<void> showAddFromQuickCommandsDialog();

  QLineEdit* searchBox() const { return m_search; }
  CommonButton* refreshButton() const { return m_refresh; }
  CommonButton* createButton() const { return m_create; }
  CommonButton* deleteButton() const { return m_delete; }
  CommonButton* applyButton() const { return m_apply; }
  QWidget* selectionBar() const { return m_selectionBar; }
  QCheckBox* selectAllBox() const { return m_selectAll; }
  CommonButton* cancelSelectionButton() const { return m_cancelSelection; }
  CommandCardGrid* grid() const { return m_grid; }
  // The empty-list text, or nullptr while cards show.
  QLabel* emptyText() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void buildWidgets();
  void refresh();
  QWidget* buildCard(int position, QWidget* parent);

  AppServices m_services;
  CustomCommandPageState m_state;
  QList<CustomCommandPageState::ShownCommand> m_shown;
  bool m_fileMode = false;
  QWidget* m_body = nullptr;
  QLineEdit* m_search = nullptr;
  CommonButton* m_refresh = nullptr;
  CommonButton* m_create = nullptr;
  CommonButton* m_delete = nullptr;
  CommonButton* m_apply = nullptr;
  QWidget* m_selectionBar = nullptr;
  QCheckBox* m_selectAll = nullptr;
  CommonButton* m_cancelSelection = nullptr;
  QStackedLayout* m_contentStack = nullptr;
  QWidget* m_empty = nullptr;
  CommandCardGrid* m_grid = nullptr;
};
