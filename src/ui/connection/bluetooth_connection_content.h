#pragma once
#include <QElapsedTimer>
#include <QList>
#include <QWidget>
#include <optional>

#include "core/link/bluetooth_device_model.h"

class AppRoot;
struct AppServices;
class BluetoothConnectionContentState;
class CommonButton;
class QAbstractButton;
class QLabel;
class QStackedLayout;
class QTimer;
class QVBoxLayout;

// The Bluetooth tab: the initializing view, the disabled view with its switch-on button, or the list of nearby
// devices of known models with a connect button per row, a refresh button and the search tips. configMode: the
// tab on the apply page: the list narrowed to the file's model, each row with its status chip and config button,
// the header with the configured count and the filter. Redraws follow the state's changes, at most one per
// 100 ms, so a busy scan does not redraw at every advertisement.
class BluetoothConnectionContent : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kRedrawIntervalMs = 100;

  BluetoothConnectionContent(const AppServices& services, bool configMode, QWidget* parent = nullptr);

  BluetoothConnectionContentState* state() const { return m_state; }
  bool configMode() const { return m_configMode; }

  // What is shown, for tests and screenshots.
  QWidget* initializingView() const { return m_initializing; }
  QWidget* disabledView() const { return m_disabled; }
  QWidget* listView() const { return m_list; }
  QWidget* searchingArea() const { return m_searching; }
  QWidget* emptyArea() const { return m_empty; }
  QWidget* rowsArea() const { return m_rowsArea; }
  QWidget* currentView() const;
  QWidget* currentListArea() const;
  CommonButton* enableButton() const { return m_enableButton; }
  CommonButton* refreshButton() const { return m_refreshButton; }
  // Configuration mode's header: the configured count (hidden while none) and the filter button with its menu.
  QLabel* configuredCountLabel() const { return m_configuredCount; }
  CommonButton* filterButton() const { return m_filterButton; }
  // The rows in their order, each named by its device's id (objectName); rowButton gives the connect button (the
  // config button in configuration mode), rowChip the status chip (configuration mode, hidden without a result).
  QList<QWidget*> rows() const { return m_rows; }
  static CommonButton* rowButton(QWidget* row);
  static QAbstractButton* rowChip(QWidget* row);
  int redrawCount() const { return m_redraws; }

 private:
  QWidget* buildInitializing();
  QWidget* buildDisabled();
  QWidget* buildList();
  void scheduleRedraw();
  void redraw();
  void redrawRows();
  void dropRows();
  void redrawConfigHeader();
  // The listed device of that id, as the state lists it now.
  std::optional<BluetoothDeviceModel> listedDevice(const QString& id) const;
  void retranslate();

  AppRoot* m_root;
  bool m_configMode;
  BluetoothConnectionContentState* m_state;
  QStackedLayout* m_views;
  QWidget* m_initializing = nullptr;
  QWidget* m_disabled = nullptr;
  QWidget* m_list = nullptr;
  QStackedLayout* m_areas = nullptr;
  QWidget* m_searching = nullptr;
  QWidget* m_empty = nullptr;
  QWidget* m_rowsArea = nullptr;
  QVBoxLayout* m_rowColumn = nullptr;
  QList<QWidget*> m_rows;
  QList<QWidget*> m_dividers;
  CommonButton* m_enableButton = nullptr;
  CommonButton* m_refreshButton = nullptr;
  QLabel* m_configuredCount = nullptr;
  CommonButton* m_filterButton = nullptr;
  int m_shownFilter = -1;
  QList<QPair<QLabel*, QString>> m_texts;  // labels and their keys, for a language change
  QTimer* m_redrawTimer;
  QElapsedTimer m_sinceRedraw;
  int m_redraws = 0;
};
