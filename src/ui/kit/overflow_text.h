#pragma once

#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <optional>

#include "ui/kit/text_style.h"
#include "ui/kit/tooltip_placement.h"

class VelkTooltip;

// A text cut with an ellipsis to its lines; only when it is cut does it show the full text in a tooltip.
class OverflowText : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    QString text;
    TextStyle style;
    int maxLines = 1;
    TooltipPlacement placement = TooltipPlacement::bottom;
    std::optional<double> tooltipMaxWidth;
    bool useSystemTooltip = false;
  };
  struct TextLayout {
    QStringList lines;
    bool elided = false;
  };

  static constexpr int kSystemTooltipWaitMs = 300;
  static constexpr int kSystemTooltipShowMs = 1000;

  explicit OverflowText(Options options, QWidget* parent = nullptr);

  void setOptions(Options options);
  const Options& options() const { return m_options; }
  bool isElided() const { return m_layout.elided; }
  QStringList displayedLines() const { return m_layout.lines; }
  VelkTooltip* tooltip() const { return m_tooltip; }

  // The lines shown at a width: wrapped, at most maxLines, the last one cut with an ellipsis when text is left.
  static TextLayout layoutText(const QString& text, const QFont& font, int maxLines, double width);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void relayoutText();

  Options m_options;
  TextLayout m_layout;
  VelkTooltip* m_tooltip;
  QWidget* m_label;
  QTimer m_systemTooltipWait;
  QPoint m_restPos;
};
