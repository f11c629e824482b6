#pragma once
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <memory>

#include "core/startup/service_owner.h"

class AppRoot;
class MainWindowLock;
class CalculationWindowArguments;
class RecordWindowArguments;
class WindowHost;

// The start-up of every window: the main window (no --window-host on the command line) runs the
// multi-window host itself; a child window is started by the host with --window-id and --window-host.
class WindowStartup : public QObject {
  Q_OBJECT
 public:
  // services: the process's, from the start-up owner; the window's root joins them while this start-up holds it.
  explicit WindowStartup(AppServices& services, QObject* parent = nullptr);
  ~WindowStartup() override;

  // The process-wide services of the window's screen, made after the core's (ServiceOwner's "above").
  static QList<ServiceEntry> services();

  // Reads the process arguments and runs the start-up of this window's kind. A window whose start-up
  // cannot go on ends its process with exit code 1.
  QCoro::Task<void> run(QStringList processArguments);

 private:
  QCoro::Task<void> runMain();
  void runCalculation(const CalculationWindowArguments& arguments);
  void runRecord(const RecordWindowArguments& arguments);
  void runSub();
  void fail(const QString& error);
  // A main-window step that cannot go on: a clear error dialog (closing it ends the tool) and a log line.
  void failWithDialog(const QString& error);

  AppServices& m_services;
  std::unique_ptr<WindowHost> m_host;
  std::unique_ptr<AppRoot> m_root;
  std::unique_ptr<MainWindowLock> m_lock;
};
