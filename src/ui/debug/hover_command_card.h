#pragma once
#include <QWidget>
#include <functional>

#include "core/config/command_config.h"

class QAbstractButton;
class QLabel;
class QVBoxLayout;
class VelkTooltip;

// One custom command in the page's grid: its checkbox (under the mouse or when selected), name over command text,
// and under the mouse the execute (device mode only) and edit buttons. Sizes follow the card's own width in three
// steps. The page rebuilds the card with a new isSelected; the card keeps only whether the mouse is over it.
class HoverCommandCard : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    CommandConfig command;
    bool isSelected = false;
    bool isConfigFileMode = false;
    std::function<void()> onToggleSelect;
    std::function<void()> onExecute;
    std::function<void()> onEdit;
    // The buttons' tooltips.
    QString executeTip;
    QString editTip;
  };

  // The sizes of one width step.
  struct Metrics {
    int marginH;
    int marginV;
    int checkbox;
    int checkboxGap;
    int nameFont;
    int lineGap;
    int commandFont;
    int actionWidth;
    int buttonMin;
    int executeIcon;
    int editIcon;
    bool operator==(const Metrics&) const = default;
  };
  static constexpr int kHeight = 70;
  static constexpr int kTooltipMs = 3000;
  // Narrow below 200 px, medium below 250 px, wide from 250 px.
  static Metrics metricsFor(int width);

  explicit HoverCommandCard(Options options, QWidget* parent = nullptr);

  const Options& options() const { return m_options; }
  bool isHovered() const { return m_hovered; }
  // The step in force (it follows the width at every resize).
  const Metrics& metrics() const { return m_metrics; }
  QAbstractButton* checkBox() const;
  QAbstractButton* executeButton() const;
  QAbstractButton* editButton() const;
  QLabel* nameLabel() const { return m_name; }
  QLabel* commandLabel() const { return m_commandText; }
  VelkTooltip* nameTooltip() const { return m_nameTooltip; }
  VelkTooltip* commandTooltip() const { return m_commandTooltip; }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setHovered(bool hovered);
  void applyMetrics();
  void refreshLook();

  Options m_options;
  Metrics m_metrics;
  bool m_hovered = false;
  QAbstractButton* m_check;
  QLabel* m_name;
  QLabel* m_commandText;
  QVBoxLayout* m_textColumn;
  VelkTooltip* m_nameTooltip;
  VelkTooltip* m_commandTooltip;
  QWidget* m_actions;
  QAbstractButton* m_execute;
  QAbstractButton* m_edit;
};
