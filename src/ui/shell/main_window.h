#pragma once
#include <QWidget>

#include "core/app/window_manager.h"

class QVBoxLayout;
class WindowCoreUi;

// The one frameless top-level window of this process (each window of the application is its own
// process). Its content is one widget: the window's root page.
class MainWindow : public QWidget, public WindowManager {
  Q_OBJECT
 public:
  // Makes this process's window when it does not exist yet and installs screen as the window's CoreUi (whose
  // window manager it is).
  // Returns "" or why there can be no window (no display).
  static QString initialize(WindowCoreUi& screen);
  // This process's window; nullptr before initialize().
  static MainWindow* instance();

  // Replaces the content widget (the window takes ownership).
  void setContent(QWidget* content);
  QWidget* content() const { return m_content; }

  void setResizable(bool resizable) override { m_resizable = resizable; }
  bool isResizable() const { return m_resizable; }

  // Moves the window to the centre of the display it is on.
  void centerOnScreen();

  void centerWindow() override { centerOnScreen(); }
  void closeWindow() override { close(); }
  void showWindow() override;
  QSize windowSize() const override { return size(); }
  void resizeWindow(QSize size) override { resize(size); }
  void setMinimumWindowSize(QSize size) override { setMinimumSize(size); }
  void setWindowTitleText(const QString& title) override { setWindowTitle(title); }

 private:
  explicit MainWindow(QWidget* parent = nullptr);
  QVBoxLayout* m_layout;
  QWidget* m_content = nullptr;
  bool m_resizable = false;
};
