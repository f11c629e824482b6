#include <QApplication>
#include <QTimer>

#include "core/app/detached_task.h"
#include "core/startup/service_owner.h"
#include "ui/shell/first_window_report.h"
#include "ui/shell/window_startup.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Korvane"));
  FirstWindowReport::install();
  // The process's services: made before the window's start-up, freed after it and before the application.
  ServiceOwner services(WindowStartup::services());
  WindowStartup startup(services.services());
  // Start-up runs inside the event loop, so a failing window can end it.
  QTimer::singleShot(0, &startup, [&startup] {
    detachTask(&startup, "WindowStartup::run", startup.run(QCoreApplication::arguments()));
  });
  return QApplication::exec();
}
