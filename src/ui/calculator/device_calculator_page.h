#pragma once
#include <QList>
#include <QPointer>
#include <QWidget>

#include "core/calculator/device_calculator_page_state.h"
#include "ui/calculator/dynamic_ui_builder.h"

struct AppServices;
class QScrollArea;
class QVBoxLayout;

// The calculator window's working area: device switch, mode choice, the form of the mode, Calculate and the result
// cards. Its state (DeviceCalculatorPageState) holds the logic; this page draws it and forwards input. It starts
// loading when made; a new language makes a new page.
class DeviceCalculatorPage : public QWidget {
  Q_OBJECT
 public:
  DeviceCalculatorPage(const AppServices& services, const QString& language, QWidget* parent = nullptr);

  DeviceCalculatorPageState* state() const { return m_state; }
  // Presses Calculate.
  void calculate();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  QWidget* buildCalculator();
  void showValues();
  void showResults();
  void placeCards();

  DynamicUIBuilder::Tables m_tables;
  DeviceCalculatorPageState* m_state;
  QVBoxLayout* m_layout;
  QPointer<QWidget> m_view;
  QList<FormControl*> m_controls;
  QPointer<QWidget> m_cards;
  int m_shownCards = 0;
  int m_builtWidth = 0;
};
