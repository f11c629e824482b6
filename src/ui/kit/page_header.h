#pragma once

#include <QMargins>
#include <QWidget>
#include <optional>

#include "ui/kit/text_style.h"

class QHBoxLayout;

// A page's top row: what leads (a back link, a picture), the page's title, free space, then the page's actions.
class PageHeader : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    QString title;
    TextStyle titleStyle = TextStyle::of(18, QFont::Bold);
    // The row's fixed height; 0 lets it take its content's height.
    int height = 0;
    QMargins margins;
    int spacing = 12;
    // A long title is cut with an ellipsis (its whole text in a tooltip) and takes the free width itself;
    // otherwise it shows whole and the free space lies after it.
    bool elideTitle = false;
    // The row's own ground; without one the page shows through.
    std::optional<QColor> background;
  };

  explicit PageHeader(Options options, QWidget* parent = nullptr);

  // Before the title, in the order added.
  void addLeading(QWidget* widget);
  void addLeadingSpacing(int size);
  // After the free space, in the order added. A widget given a stretch takes the free width itself.
  void addAction(QWidget* widget, int stretch = 0);

  void setTitle(const QString& title);
  // The title's widget: a QLabel, or an OverflowText when the title is cut.
  QWidget* titleWidget() const { return m_title; }

 private:
  Options m_options;
  QHBoxLayout* m_row;
  QWidget* m_title;
  int m_leading = 0;
  // The stretch after a whole title, until an action takes the free width.
  bool m_freeSpace = false;
};
