#pragma once
#include <QDialog>
#include <QScrollArea>

#include "core/device/save_as_dialog_state.h"
#include "ui/kit/dialog_drag.h"

class AppRoot;
class CommonButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class QVBoxLayout;

// Saves a configuration as a configuration file in a local folder or the user's cloud space. Draws its
// SaveAsDialogState and forwards input; busy (loading or uploading) it covers itself and refuses to close.
class SaveAsDialog : public QDialog {
  Q_OBJECT
 public:
  // services: the window's, with its root and screen.
  SaveAsDialog(const AppServices& services, bool isConfigMode, SaveAsDialogState::LoadConfig onLoadConfig,
               QWidget* parent);

  SaveAsDialogState* state() const { return m_state; }
  QLineEdit* nameField() const { return m_name; }
  QLineEdit* descriptionField() const { return m_description; }
  QLabel* nameError() const { return m_nameError; }
  QLabel* descriptionError() const { return m_descriptionError; }
  QPushButton* addDescriptionLink() const { return m_addDescription; }
  QRadioButton* localChoice() const { return m_local; }
  QRadioButton* cloudChoice() const { return m_cloud; }
  QLabel* capacityBadge() const { return m_badge; }
  QPushButton* folderBox() const { return m_folder; }
  QPushButton* addCommandLink() const { return m_addCommand; }
  CommonButton* confirmButton() const { return m_confirm; }
  CommonButton* cancelButton() const { return m_cancel; }
  QWidget* busyLayer() const { return m_busy; }
  QWidget* commandList() const { return m_listBox; }
  // The dialog's own line for a failed save or a refused close; it shows above the busy layer too.
  QLabel* noticeLine() const { return m_notice; }

  // The add sub-dialog: true when a temporary command was added.
  QCoro::Task<bool> _showAddCustomCommandDialog();

  void reject() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void refresh();
  void rebuildList();
  void fitHeight();

  AppRoot* m_root;
  SaveAsDialogState* m_state;
  QScrollArea* m_scroller;
  bool m_capacityAsked = false;
  DialogDrag m_drag;
  QLineEdit* m_name;
  QLabel* m_nameError;
  QPushButton* m_addDescription;
  QPushButton* m_descriptionLabel;
  QLineEdit* m_description;
  QLabel* m_descriptionError;
  QRadioButton* m_local;
  QRadioButton* m_cloud;
  QLabel* m_badge;
  QWidget* m_pathRow;
  QPushButton* m_folder;
  QScrollArea* m_listBox;
  QVBoxLayout* m_listLayout;
  QList<SaveAsDialogState::Entry> m_listed{nullptr};  // the entries the rows show; never equal before the first
  QPushButton* m_addCommand;
  CommonButton* m_confirm;
  CommonButton* m_cancel;
  QWidget* m_busy;
  QLabel* m_busyText;
  QLabel* m_notice;
};
