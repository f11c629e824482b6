#pragma once
#include <QWidget>
#include <optional>

#include "ui/kit/kit_button.h"

class QScrollArea;
class QVBoxLayout;

// One 44 px row of a title-bar menu: an optional leading icon, the text (bold for the selected entry) and an
// optional trailing icon. Keyboard focus shows the hover plate.
class TitleBarMenuRow : public KitButton {
  Q_OBJECT
 public:
  static constexpr int kHeight = 44;

  TitleBarMenuRow(const QString& text, const QString& leadingIcon, const QString& trailingIcon, bool bold,
                  QWidget* parent = nullptr);

  bool isBold() const { return m_bold; }
  // Keeps the text inside this width (the text area of a fixed-width menu).
  void setTextWidth(int width) { m_textWidth = width; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString m_leadingIcon;
  QString m_trailingIcon;
  bool m_bold;
  int m_textWidth = 0;
};

// A white menu panel with rounded corners, a light-grey border and a soft shadow, holding rows; with a
// maximum height the rows scroll beyond it.
class TitleBarMenu : public QWidget {
  Q_OBJECT
 public:
  TitleBarMenu(int width, std::optional<int> maxHeight, QWidget* parent = nullptr);

  TitleBarMenuRow* addRow(const QString& text, const QString& leadingIcon = {}, const QString& trailingIcon = {},
                          bool bold = false);
  void addDivider();
  QList<TitleBarMenuRow*> rows() const { return m_rows; }
  QScrollArea* scrollArea() const { return m_scrollArea; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // A press inside the menu never reaches the barrier behind it.
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void fit();

  std::optional<int> m_maxHeight;
  QScrollArea* m_scrollArea = nullptr;
  QVBoxLayout* m_rowsLayout;
  QList<TitleBarMenuRow*> m_rows;
  int m_contentHeight = 0;
};
