#pragma once

#include <QMetaObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "ui/kit/bubble_decoration.h"
#include "ui/kit/fade_animation.h"
#include "ui/kit/popover_controller.h"
#include "ui/kit/popover_decoration.h"
#include "ui/kit/tooltip_placement.h"

class BubbleOverlay;
class PopoverHub;
class QAbstractScrollArea;

// A small panel, drawn as a bubble with an arrow, anchored to a control. It closes on a click outside the control
// and the panel, on a scroll of the enclosing list, on a change of the window's size, or through its controller.
// The clicks outside are watched by the hub of its window (a child object of the window) while the panel is open.
class VelkPopover : public QWidget {
  Q_OBJECT
 public:
  using Builder = std::function<QWidget*(std::shared_ptr<PopoverController> controller)>;
  struct Options {
    TooltipPlacement placement = TooltipPlacement::top;
    int durationMs = 250;
    int reverseDurationMs = 250;
    double maxWidth = 300;
    std::optional<double> maxHeight;
    Builder builder;         // the anchoring control
    Builder overlayBuilder;  // the panel's content, made at each opening
    std::function<void()> onOpen;
    std::function<void()> onClose;  // once the fade-out has finished and the panel is gone
  };

  static constexpr double kGap = 12;

  explicit VelkPopover(Options options, QWidget* parent = nullptr);
  ~VelkPopover() override;

  static BubbleDecoration defaultDecorationBuilder(const PopoverDecoration& decoration);

  std::shared_ptr<PopoverController> controller() const { return m_controller; }
  QWidget* control() const { return m_control; }
  bool isOpen() const { return m_panel != nullptr; }
  FadeAnimation::Status status() const { return m_fade->status(); }
  BubbleOverlay* panel() const { return m_panel.get(); }
  QWidget* panelBox() const;
  // Whether a widget lies in the control or the panel (popup windows opened from them included).
  bool containsWidget(const QWidget* widget) const;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class PopoverController;
  void openPanel();
  void closePanel();
  void handleStatusChanged(FadeAnimation::Status status);
  void hidePanel();
  void leaveHub();
  void watchSurroundings();
  void unwatchSurroundings();
  QPoint scrollOffset() const;

  Options m_options;
  std::shared_ptr<PopoverController> m_controller;
  QWidget* m_control = nullptr;
  FadeAnimation* m_fade;
  std::unique_ptr<BubbleOverlay> m_panel;
  QPointer<QAbstractScrollArea> m_scrollArea;
  QPoint m_recordedOffset;
  QList<QMetaObject::Connection> m_watches;
  QPointer<QWidget> m_watchedWindow;
  QPointer<PopoverHub> m_hub;
};
