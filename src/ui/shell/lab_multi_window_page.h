#pragma once
#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

#include "core/app/window_controller.h"

class QVBoxLayout;

// The host's windows, one row each with its identifier, its kind and buttons that centre or close it. Follows
// the host's list as windows open and close (the subscription ends with the list).
class WindowList : public QWidget {
  Q_OBJECT
 public:
  explicit WindowList(QWidget* parent = nullptr);

  QList<WindowController> windows() const { return m_windows; }
  // The rows' texts, "Window ID: …\nArguments: …" per row, in the host's order.
  QStringList rowTexts() const;

 signals:
  void refreshed();

 public slots:
  void _refreshWindows();

 private:
  QWidget* buildRow(const WindowController& window, const QString& kindText);
  static QCoro::Task<void> sendWindowMethod(WindowController window, QString method);

  QList<WindowController> m_windows;
  QVBoxLayout* m_rows;
  QList<QWidget*> m_rowWidgets;
};

// A developer page for trying the window control: opens the calculator and record windows, sends the saved
// language to the calculator window and lists every window of the host. Its texts are fixed, not translated.
class LabMultiWindowPage : public QWidget {
  Q_OBJECT
 public:
  explicit LabMultiWindowPage(QWidget* parent = nullptr);

  WindowList* windowList() const { return m_windowList; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  static QCoro::Task<void> openCalculator();
  static QCoro::Task<void> openRecord();
  static QCoro::Task<void> sendLanguage();

  WindowList* m_windowList;
};
