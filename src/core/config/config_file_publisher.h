#pragma once
#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QString>
#include <QStringList>

class CommonFlagProvider;
class ConfigFileManager;
class CoreUi;
class CurrentDeviceProvider;
class LanguageProvider;
class UserFileListApiService;

// Finishes the configuration file in use (CurrentDeviceProvider::configFile) at an explicit save: a cloud file
// is uploaded under its id, a working copy is copied over the file it stands for, a new file goes into
// "./configs" under a name no file there has. The configuration page's save and the file editor's save both
// end here. Only a finished file clears the change flag and shows "gui_configSaved"; a refused upload or a
// failed copy shows its error and keeps the flag.
class ConfigFilePublisher {
 public:
  static inline const QString kSavedFolder = QStringLiteral("./configs");

  // ui: the window's screen, which shows the toasts.
  ConfigFilePublisher(ConfigFileManager& files, UserFileListApiService& userFiles, CurrentDeviceProvider* device,
                      CommonFlagProvider* flags, LanguageProvider* language, CoreUi* ui);

  // aliasName: the "fileAliasName" a cloud file is uploaded with. leftOut: the settings the save could not
  // write, each named to the technician in place of "gui_configSaved" (the file is finished all the same, and
  // the change flag stays). The operation keeps its own references to the services, so the publisher may go
  // before it ends.
  QCoro::Task<void> publish(QString aliasName, QStringList leftOut = {}) const;

 private:
  ConfigFileManager& m_files;
  UserFileListApiService& m_userFiles;
  QPointer<CurrentDeviceProvider> m_device;
  QPointer<CommonFlagProvider> m_flags;
  QPointer<LanguageProvider> m_language;
  CoreUi* m_ui;
};
