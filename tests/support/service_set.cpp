#include "support/service_set.h"

#include <QCoreApplication>
#include <QEvent>

#include "core/app/app_root.h"
#include "core/startup/service_owner.h"
#include "support/recording_core_ui.h"
#include "ui/shell/main_window.h"
#include "ui/shell/window_core_ui.h"
#include "ui/shell/window_startup.h"

namespace testsupport {
namespace {
ServiceSet* g_current = nullptr;

void deletePendingObjects() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
}  // namespace

ServiceSet::ServiceSet() {
  if (g_current) qFatal("testsupport::ServiceSet: one set per test program");
  g_current = this;
  create();
}

ServiceSet::~ServiceSet() {
  free();
  g_current = nullptr;
}

ServiceSet& ServiceSet::current() {
  if (!g_current) qFatal("testsupport::ServiceSet: no set (KORVANE_TEST_MAIN makes it)");
  return *g_current;
}

bool ServiceSet::made() { return g_current && g_current->m_owner; }

void ServiceSet::free() {
  if (!m_owner) return;
  // Objects the test left for deletion go, and the tasks their going resumes through a queued signal (an aborted
  // reply's wait) run, while the services those tasks use still live; then what the tasks left for deletion.
  deletePendingObjects();
  QCoreApplication::sendPostedEvents();
  deletePendingObjects();
  // The process's recording screen stays installed; until the next set it passes nothing on.
  if (RecordingCoreUi* recording = processCoreUi()) recording->installOver(nullptr, nullptr);
  m_owner.reset();
  deletePendingObjects();
}

void ServiceSet::create() {
  if (m_owner) return;
  m_owner = std::make_unique<ServiceOwner>(WindowStartup::services(), false);
  // The window an earlier case made is the new screen's window too.
  if (MainWindow* window = MainWindow::instance()) WindowCoreUi::instance().setWindow(window);
  if (RecordingCoreUi* recording = processCoreUi()) recording->installOver(&WindowCoreUi::instance(), &services());
}

AppServices& ServiceSet::services() {
  if (!m_owner) qFatal("testsupport::ServiceSet: services used while freed");
  return m_owner->services();
}

AppServices& services() { return ServiceSet::current().services(); }

AppServices servicesWith(AppRoot* root) {
  AppServices withRoot = services();
  withRoot.root = root;
  return withRoot;
}

void setRoot(AppRoot* root) {
  services().root = root;
  if (!root) return;
  // A root on a test's stack may go without being taken out: the bundle must not keep it.
  QObject::connect(root, &QObject::destroyed, [root] {
    if (ServiceSet::made() && services().root == root) services().root = nullptr;
  });
}

void renewServices() {
  ServiceSet& set = ServiceSet::current();
  // The test's window root outlives the services: the new ones read it as the old ones did.
  AppRoot* root = set.services().root;
  set.free();
  set.create();
  set.services().root = root;
}

}  // namespace testsupport
