#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

#include "core/api/fake_server_process.h"
#include "support/simulated_links.h"
#include "ui/shell/window_startup.h"

class AppRoot;
class BaseConfigPage;
class CommonButtonWidget;
class CommonFlagProvider;
class DevicePanelPage;
class MyApp;
class QLabel;
class QLineEdit;
class QWidget;

// What the walks over the device panel's sidebar find and type, what they read back from a command store, and what
// the status page shows.
namespace testsupport {

// The sidebar's menu rows that show.
QList<QWidget*> shownRows(QWidget* sidebar);
// The sidebar's shown action button with that label.
CommonButtonWidget* sidebarAction(QWidget* sidebar, const QString& label);
// Replaces the field's text as typed.
void typeInto(QLineEdit* field, const QString& text);
// The menu row of an instruction type, or -1.
int menuIndexOf(CommonFlagProvider* flags, qint64 typeId);
// What the connection page leaves behind, over a link already set up: the model's record with imei as the current
// device, and the command store of that model and IMEI. False when the fixture lacks the model.
bool setUpCurrentDevice(AppRoot& root, const QString& model, const QString& imei);
// The configuration command texts of a command-store file.
QStringList storedConfigCommands(const QString& path);
// The label that shows the value of the status page's item of that code, or nullptr.
QLabel* statusValueLabel(QWidget* page, const QString& code);
// The text the status page shows for the item of that code: "" when the item has no label, "<none>" when the page
// has no such item.
QString statusValueShown(QWidget* page, const QString& code);

// A walk's test class derives from this (after QObject): the tool's own start-up of the work window against the
// fake server with the device simulator on the serial link, and the device panel in it.
class DevicePanelWalk {
 protected:
  // groupReadMs: how long showGroup waits for a group's page to read its values.
  explicit DevicePanelWalk(int groupReadMs);
  ~DevicePanelWalk();

  // The clock at a tenth of real time, the start-up and tech01's login, then what the connection page leaves
  // behind: the simulator answering from simulatorModel (a file under the source tree) on the serial link, and
  // model's record with imei as the current device. The window at 1400 × 900, the status page's countdown off.
  // False, with a warning that names the step, when one fails.
  bool startWalk(const QString& simulatorModel, const QString& model, const QString& imei);
  // Pushes the device panel and waits until it has its sidebar and its menu, the status page has sent the device
  // its CHECK and the sidebar shows rows. False, with a warning that names the step, when one does not come.
  bool openPanel();
  // The simulator and the link go.
  void endWalk();

  AppRoot* root() const { return m_root; }
  MyApp* app() const;
  // The navigator's page when it is the device panel, else nullptr.
  DevicePanelPage* panel() const;
  CommonFlagProvider* flags() const;
  SimulatedLinks& links() const { return *m_links; }
  DeviceSimulatorProcess& sim() const;

  // The page's reads and applies are done, the sidebar takes taps.
  bool settled(BaseConfigPage* page) const;
  // Taps the sidebar's row of the instruction type once a last selection has settled, and waits until its page has
  // read the device (its values are in the page cache) and the sidebar takes taps again: the page, or nullptr.
  BaseConfigPage* showGroup(qint64 typeId);

 private:
  const int m_groupReadMs;
  FakeServerProcess m_server;
  std::unique_ptr<SimulatedLinks> m_links;
  WindowStartup m_startup;
  AppRoot* m_root = nullptr;
};

}  // namespace testsupport
