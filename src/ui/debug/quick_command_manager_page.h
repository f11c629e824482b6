#pragma once
#include <qcoro/qcorotask.h>
#include <QList>
#include <QWidget>

#include "core/debug/quick_command_manager_page_state.h"
#include "ui/kit/window_move_drag.h"

class AppRoot;
class CommonButton;
class ConfigManager;
class CoreUi;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class TintedIconButton;

// Manages the current model's quick commands: ten rows to a page with a search and a pager, add, edit, delete
// (no confirmation). A box of 1280 × 628 px on a light grey ground. It takes the command store and is shown either way:
//   - as a pushed page (the route "/quick-command-manager", or Navigator::pushPage): its close icon pops it;
//   - as a modal dialog: QuickCommandManagerPage::showAsDialog(store, context); its close icon closes the dialog.
class QuickCommandManagerPage : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 1280;
  static constexpr int kHeight = 628;

  QuickCommandManagerPage(ConfigManager& store, AppRoot* root, CoreUi* ui, QWidget* parent = nullptr);

  // Opens the page in a modal dialog over context's window; completes when it has closed.
  static QCoro::Task<void> showAsDialog(ConfigManager& store, AppRoot* root, CoreUi* ui, QWidget* context);

  QuickCommandManagerPageState& state() { return m_state; }
  QLineEdit* searchBox() const { return m_search; }
  CommonButton* addButton() const { return m_add; }
  TintedIconButton* closeButton() const { return m_close; }
  CommonButton* previousButton() const { return m_previous; }
  CommonButton* nextButton() const { return m_next; }
  QLabel* pagerLabel() const { return m_pager; }
  int rowCount() const { return static_cast<int>(m_editButtons.size()); }
  TintedIconButton* editButton(int row) const { return m_editButtons.value(row, nullptr); }
  TintedIconButton* deleteButton(int row) const { return m_deleteButtons.value(row, nullptr); }
  // The empty-list text, or nullptr while rows show.
  QLabel* emptyText() const { return m_emptyText; }

  QCoro::Task<void> showCommandEditorDialog(std::optional<CommandConfig> command = std::nullopt,
                                            std::optional<int> index = std::nullopt);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void refresh();
  void close();

  ConfigManager& m_store;
  AppRoot* m_root;
  CoreUi* m_ui;
  QuickCommandManagerPageState m_state;
  QWidget* m_box;
  QLineEdit* m_search;
  CommonButton* m_add;
  TintedIconButton* m_close;
  QVBoxLayout* m_rowColumn;
  QList<TintedIconButton*> m_editButtons;
  QList<TintedIconButton*> m_deleteButtons;
  QLabel* m_emptyText = nullptr;
  CommonButton* m_previous;
  QLabel* m_pager;
  CommonButton* m_next;
  WindowMoveDrag m_drag;
};
