#pragma once
#include <memory>

class AppRoot;
struct AppServices;
class ServiceOwner;

namespace testsupport {

// A test program's process-wide services, made by the tool's own owner in the tool's order (the core's, then
// the window's screen, installed as the core's screen as the tool's window installs it) and reading the test's
// preference file. KORVANE_TEST_MAIN holds one from after the application is made until before it goes.
//
// A program whose cases would otherwise leak service state into each other calls renewServices() in its
// init(): every service is freed and made afresh, as at a start of the tool in the same working folder (the
// files, the preference file included, stay), so each case sets up the services it needs. The test's window
// root stays in the new services' bundle.
class ServiceSet {
 public:
  ServiceSet();
  ~ServiceSet();
  ServiceSet(const ServiceSet&) = delete;
  ServiceSet& operator=(const ServiceSet&) = delete;

  // The set KORVANE_TEST_MAIN holds.
  static ServiceSet& current();
  // Whether the program's set exists and its services are made.
  static bool made();
  // Every service freed, in reverse order (objects left for deletion by the test go first, while the services
  // they may use still exist; those the services leave go after, while the application is whole).
  void free();
  // Every service made (after free()).
  void create();
  // The services as the tool's start-up hands them on (valid between create() and free()).
  AppServices& services();

 private:
  std::unique_ptr<ServiceOwner> m_owner;
};

// ServiceSet::current(): free(), then create().
void renewServices();
// ServiceSet::current().services().
AppServices& services();
// The services with a window root of the test's own.
AppServices servicesWith(AppRoot* root);
// The test's window root in the services' own bundle (what the services read as the window's root), until
// setRoot(nullptr) or the root goes.
void setRoot(AppRoot* root);

}  // namespace testsupport
