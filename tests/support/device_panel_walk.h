#pragma once
#include <QList>
#include <QString>
#include <QStringList>

class AppRoot;
class CommonButtonWidget;
class CommonFlagProvider;
class QLineEdit;
class QWidget;

// What the walks over the device panel's sidebar find and type, and what they read back from a command store.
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

}  // namespace testsupport
