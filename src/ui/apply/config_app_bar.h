#pragma once
#include <QWidget>
#include <functional>

#include "ui/shell/app_title_bar.h"

class OverflowText;
class QLabel;

// The apply page's bar: the shared title bar with its back arrow, then a white row with the configuration file
// (its model code in a chip, its file name, cut with an ellipsis where the row is short) and the button that ends
// the configuration, then a 1 px divider.
// Built anew with the page's texts; it holds nothing of its own.
class ConfigAppBar : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    // The shared bar's; its back arrow is always shown.
    AppTitleBar::Options titleBar;
    std::function<void()> onEndConfig;
    QString modelCode;
    QString fileName;
    // The texts before the file name and on the button that ends the configuration.
    QString fileInUseText;
    QString endConfigText;
  };

  ConfigAppBar(const AppServices& services, Options options, QWidget* parent = nullptr);

  AppTitleBar* titleBar() const { return m_titleBar; }
  QLabel* modelChip() const { return m_model; }
  OverflowText* fileNameLabel() const { return m_fileName; }

 private:
  AppTitleBar* m_titleBar;
  QLabel* m_model;
  OverflowText* m_fileName;
};
