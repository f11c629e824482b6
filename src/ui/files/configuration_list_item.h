#pragma once
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/config/configuration_file.h"

class AppRoot;
class CommonButton;
class QLabel;
class QLineEdit;
class QStackedLayout;
class WindowsTools;

// One row of the configuration-file list: the name with its cloud or local tag, the model code, the date, the
// apply menu (shown while the row is hovered or its menu is open) and the "more" menu, whose entries follow where
// the file lives and the offline and debug modes when the row is built. The row keeps no state: hover, open menu
// and name editing come in through setParams, every action goes out through the callbacks.
class ConfigurationListItem : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 48;
  static constexpr int kButtonsWidth = 136;

  struct Params {
    ConfigurationFile configFile;
    int index = 0;
    std::optional<int> hoveredIndex;
    std::optional<int> menuIndex;
    bool isEditing = false;
    std::optional<int> editingIndex;
    QString fileNameText;
    // The server settings' modes, which choose the entries of the more menu.
    bool offlineMode = false;
    bool debugMode = false;
    // The mouse entered the row (with its index) or left it.
    std::function<void(int)> onHover;
    std::function<void()> onExit;
    std::function<void(const QString& key)> onMenuSelected;
    std::function<void()> onMenuCanceled;
    std::function<void()> onMenuOpened;
    std::function<void(int)> onStartEdit;
    std::function<void(const QString&)> onFileNameChanged;
    std::function<void()> onSaveFileName;
    // The rename field lost the focus.
    std::function<void()> onEditFocusLost;
    std::function<void(const ConfigurationFile&)> onOpenModConfig;
    // Shows files in the file manager (null: the platform's).
    WindowsTools* windowsTools = nullptr;
    // The window's root, in whose language the texts are (null: the keys).
    AppRoot* root = nullptr;
  };

  explicit ConfigurationListItem(Params params, QWidget* parent = nullptr);

  void setParams(Params params);
  const Params& params() const { return m_params; }
  bool isHovered() const { return m_params.hoveredIndex == m_params.index; }
  bool isEditMode() const { return m_params.isEditing && m_params.editingIndex == m_params.index; }

  CommonButton* applyButton() const { return m_apply; }
  CommonButton* moreButton() const { return m_more; }
  QLineEdit* nameField() const { return m_nameField; }
  QLabel* nameLabel() const { return m_name; }
  // The keys of the "more" menu as built.
  QStringList moreMenuKeys() const { return m_moreKeys; }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void redraw();
  void onMoreChosen(const QString& key);

  Params m_params;
  QStringList m_moreKeys;
  QWidget* m_nameArea;
  QStackedLayout* m_nameStack;
  QWidget* m_nameFace;
  QLabel* m_name;
  QLabel* m_tag;
  QLineEdit* m_nameField;
  QLabel* m_model;
  QLabel* m_date;
  CommonButton* m_apply;
  CommonButton* m_more;
  // A single click waits for the double-click time: a double click edits the name instead of opening the file.
  QTimer m_clickTimer;
  bool m_afterDoubleClick = false;
  bool m_redrawing = false;
};
