#pragma once
#include <QList>
#include <QString>

#include "core/app/app_services.h"

// One process-wide service as its owner handles it: the name its log lines give, how it is made (from the
// services made before it, and entered in the bundle) and freed (and taken out of the bundle).
struct ServiceEntry {
  const char* name;
  void (*create)(AppServices&);
  void (*free)(AppServices&);
};

// The one owner of the process-wide services (each reached through its instance(), which never makes one).
// Built, it makes them in dependency order; gone, it frees them in reverse order, while the application object
// is still whole (a network manager freed later can crash the process at exit). Each step writes one diagnostic
// line, "Services: created <name>" or "Services: freed <name>".
// The tool's main() holds one for the whole process, from before the window's start-up until before the
// application object goes; tests get theirs from testsupport::ServiceSet.
class ServiceOwner {
 public:
  // The core's services, then those of the layers above it (the window's screen), in that order. Without
  // reportSteps the steps write nothing (test programs, which make and free them often).
  explicit ServiceOwner(const QList<ServiceEntry>& above = {}, bool reportSteps = true);
  ~ServiceOwner();
  ServiceOwner(const ServiceOwner&) = delete;
  ServiceOwner& operator=(const ServiceOwner&) = delete;

  // The core's services in the order they are made: each one only uses those before it.
  static QList<ServiceEntry> coreServices();

  // The services made so far: handed to the window's start-up, which hands them on to what it makes.
  AppServices& services() { return m_services; }

 private:
  void report(const QString& line, bool loggerLives) const;

  AppServices m_services;
  QList<ServiceEntry> m_created;
  bool m_reportSteps;
};
