#pragma once
#include <QWidget>

#include "ui/kit/window_move_drag.h"

class QLabel;
class QLineEdit;
class QHBoxLayout;
class QVBoxLayout;
class TitleBarButton;

// The frame of the developer and update settings: a white 440 × 546 box with a thin grey border and a soft
// shadow, centred on a transparent page, whose top row holds a back control, the centred title and the page's
// actions. A drag that starts anywhere on the page moves the window. The back control closes the page.
class SettingsPanel : public QWidget {
  Q_OBJECT
 public:
  static constexpr QSize kPanelSize{440, 546};

  explicit SettingsPanel(const QString& title, QWidget* parent = nullptr);

  // The box below the title row, for the page's content.
  QVBoxLayout* body() const { return m_body; }
  // Right of the title.
  void addAction(QWidget* action);
  TitleBarButton* backButton() const { return m_back; }
  // Pops this page from its navigator.
  void close();

  // A 32 × 32 button of the title row showing a 20 px icon, shaded under the mouse.
  static TitleBarButton* iconButton(const QString& iconPath, QWidget* parent);
  // The pages' outlined one-line input.
  static QLineEdit* textInput(const QString& objectName, QWidget* parent);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QWidget* m_panel;
  QVBoxLayout* m_body;
  QHBoxLayout* m_actions;
  TitleBarButton* m_back;
  WindowMoveDrag m_drag;
};
