#pragma once

#include <QMarginsF>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>

#include "ui/kit/decoration_config.h"
#include "ui/kit/fade_animation.h"
#include "ui/kit/text_style.h"
#include "ui/kit/tooltip_placement.h"

class BubbleOverlay;
class TooltipHub;

// Shows a short text in a bubble next to its control while the mouse rests on the control or the bubble, or
// after a long press by touch or pen. Pointer handling for the tooltips of a top-level window runs through one
// filter, its hub (a child object of the window), which a tooltip joins when it is shown.
class VelkTooltip : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    QString message;  // empty: no tooltip at all
    TooltipPlacement placement = TooltipPlacement::top;
    std::optional<double> maxWidth;  // none: 320
    QMarginsF padding{10, 10, 10, 10};
    std::optional<QMarginsF> margin;  // only left and top take part in the overflow test
    double gap = 12;
    DecorationConfig decorationConfig;
    TextStyle textStyle;
    std::optional<int> showDurationMs;  // after a long press is released; none: 1500 ms
  };

  static constexpr int kHideDelayMs = 100;
  static constexpr int kFadeInMs = 150;
  static constexpr int kFadeOutMs = 75;
  static constexpr int kLongPressMs = 500;
  static constexpr int kDefaultShowDurationMs = 1500;
  static constexpr double kDefaultMaxWidth = 320;

  // The look every tooltip of the tool passes: dark bubble, white text of size 14, padding 10.
  static Options standard(const QString& message, TooltipPlacement placement, double gap);

  explicit VelkTooltip(QWidget* child, Options options, QWidget* parent = nullptr);
  ~VelkTooltip() override;

  void setOptions(Options options);
  const Options& options() const { return m_options; }
  QWidget* child() const { return m_child; }

  FadeAnimation::Status status() const { return m_fade->status(); }
  bool isBubbleShown() const { return m_bubble != nullptr; }
  // The box holding the message while the bubble shows.
  QWidget* bubbleBox() const;
  BubbleOverlay* bubble() const { return m_bubble.get(); }
  bool isTimerPending() const { return m_timer.isActive(); }
  // Tooltips whose bubble is showing, in the order they opened.
  static QList<VelkTooltip*> openedTooltips();

  // Pointer rules, driven by the window's pointer filter.
  void handleMouseEnter(qint64 device);
  void handleMouseExit(qint64 device);
  void handleLongPress();
  void handlePressUp();
  void handleTapToDismiss();
  void handleGlobalPointerDown();
  void relayoutBubble();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void leaveHub();
  void scheduleShowTooltip(std::optional<int> showDurationMs);
  void scheduleDismissTooltip(int delayMs);
  void handleStatusChanged(FadeAnimation::Status status);
  void openBubble();
  void closeBubble();

  Options m_options;
  QPointer<QWidget> m_child;
  FadeAnimation* m_fade;
  QTimer m_timer;
  QSet<qint64> m_hoveringDevices;
  std::unique_ptr<BubbleOverlay> m_bubble;
  QPointer<TooltipHub> m_hub;
};
