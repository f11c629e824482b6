#pragma once
#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

#include "core/app/window_controller.h"

class CommonConfigManager;
class QVBoxLayout;
class WindowHost;
class WindowHostClient;
struct AppServices;

// The host's windows, one row each with its identifier, its kind and buttons that centre or close it. Follows
// the host's list as windows open and close (the subscription ends with the list). Without a host (a window that
// does not run it) the list is empty.
class WindowList : public QWidget {
  Q_OBJECT
 public:
  WindowList(WindowHost* host, WindowHostClient& windows, QWidget* parent = nullptr);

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

  WindowHost* m_host;
  WindowHostClient& m_client;
  QList<WindowController> m_windows;
  QVBoxLayout* m_rows;
  QList<QWidget*> m_rowWidgets;
};

// A developer page for trying the window control: opens the calculator and record windows, sends the saved
// language to the calculator window and lists every window of the host. Its texts are fixed, not translated.
class LabMultiWindowPage : public QWidget {
  Q_OBJECT
 public:
  // The window's host (when it runs one), its connection to the host and the saved language come from services.
  explicit LabMultiWindowPage(const AppServices& services, QWidget* parent = nullptr);

  WindowList* windowList() const { return m_windowList; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  static QCoro::Task<void> openCalculator(WindowHostClient& windows);
  static QCoro::Task<void> openRecord(WindowHostClient& windows);
  static QCoro::Task<void> sendLanguage(WindowHostClient& windows, QString language);

  WindowHostClient& m_windows;
  CommonConfigManager& m_store;
  WindowList* m_windowList;
};
