#pragma once
#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "core/app/app_services.h"
#include "core/app/dialog_notice.h"
#include "core/config/command_config.h"

// What the save-as dialog holds and does: the name and description as typed, the target (a local folder or the
// cloud), the dialog's own list of commands, and the local export and cloud upload of a configuration file.
// In device mode the configuration is the connected device's as the command store holds it; in configuration-file
// mode it is a copy of the file being edited, which is never changed.
class SaveAsDialogState : public QObject {
  Q_OBJECT
 public:
  // Re-reads the device into the command store before a save in device mode: empty when it did, else why not
  // (translated; the save stops and the dialog says it).
  using LoadConfig = std::function<QCoro::Task<QString>()>;
  // One entry of the dialog's list; rows remove their own entry, not an equal one.
  using Entry = std::shared_ptr<CommandConfig>;

  // services: the window's, with its root and screen.
  SaveAsDialogState(const AppServices& services, bool isConfigMode, LoadConfig onLoadConfig, QObject* parent = nullptr);
  // Whether a save in device mode first re-reads the device (the wide sidebar's Save as).
  bool loadsConfigFirst() const { return bool(m_onLoadConfig); }

  // The opening steps: the save folder, the command store's model, the list and (file mode) the defaults.
  void open();
  // After the first frame: the remaining cloud space ("0" offline, without asking the server).
  QCoro::Task<void> loadCloudCapacity();

  bool isConfigMode() const { return m_isConfigMode; }
  bool isLocal() const { return m_isLocal; }
  // The cloud cannot be chosen while offline.
  void setIsLocal(bool local);
  bool isCloudSelectable() const;
  QString fileName() const { return m_fileName; }
  QString description() const { return m_description; }
  bool isFileNameInvalid() const { return m_isFileNameInvalid; }
  bool isDescriptionInvalid() const { return m_isDescriptionInvalid; }
  // The name as stored cannot be a file name (a reserved device name such as CON).
  bool isFileNameRefused() const;
  bool showDescription() const { return m_showDescription; }
  void setShowDescription(bool show);
  QString savePath() const { return m_savePath; }
  QString cloudCapacity() const { return m_cloudCapacity; }
  // "可用空间: 0G" offline, else the translated label + ":" + the amount + "G".
  QString capacityBadge() const;
  bool isUploading() const { return m_isUploading; }
  bool isLoading() const { return m_isLoading; }
  bool isBusy() const { return m_isUploading || m_isLoading; }
  // Why the last save failed, or why the dialog cannot close now; the dialog stays open with what was typed. It
  // goes when the technician types, changes the target or the folder, or saves again.
  DialogNotice notice() const { return m_notice; }

  // Every entry, configuration commands included; the list shows only the others (shownCommands).
  QList<Entry> customCommands() const { return m_customCommands; }
  QList<Entry> shownCommands() const;

  // A text with a forbidden character is not stored (the name or description becomes "").
  void typeFileName(const QString& text);
  void typeDescription(const QString& text);
  bool canConfirm() const;

  // Opens the folder picker at the save folder; a choice becomes the save folder of this and later dialogs.
  void pickSaveFolder();
  // Appends a temporary command typed in the add sub-dialog.
  void addTemporaryCommand(const QString& name, const QString& command);
  // Removes exactly that entry; one no longer in the list is ignored.
  void _handleDeleteCommand(const Entry& entry);

  // Runs the save: closeRequested follows once the file is saved (at once for a local export, after the upload for
  // the cloud); a save that fails keeps the dialog open and says why in it.
  QCoro::Task<void> confirm();
  // The path of the written file, or a text that begins with "导出失败".
  QString _exportTempConfig(const QString& folder, const QString& name, const QString& description);
  // Whether the upload succeeded; a failure is told (toast and notice) and leaves the name as typed.
  QCoro::Task<bool> _uploadConfig(bool isConfigMode);
  QCoro::Task<void> _getCloudCapacity();
  void _initSavePath();
  void _loadCommandsFromConfigFile();

  // A close request (close icon, Escape): refused while busy, saying so in the dialog only: a toast would lie under
  // the dialog and outlive it.
  bool requestClose();

 signals:
  void changed();
  void closeRequested();

 private:
  // Device mode: the store's configuration commands now, then the dialog's other entries, first of each
  // command text kept. File mode: the held file's configuration commands, then every entry of the dialog.
  CommandList commandsToSave() const;
  bool offline() const;
  // Whether the device on the link has said who it is since the link last came back (device_identity::known).
  bool deviceKnown() const;
  // A copy of each entry of the command store as it is now.
  QList<Entry> storeEntries() const;
  // A failure: the window's toast (seen once the dialog has closed) and the same text in the dialog.
  void tellFailure(const QString& text);
  void clearNotice();
  // The text of key in the window's language.
  QString text(const QString& key) const;

  AppServices m_services;
  bool m_isConfigMode;
  LoadConfig m_onLoadConfig;
  bool m_isLocal = true;
  QString m_fileName;
  QString m_description;
  bool m_isFileNameInvalid = false;
  bool m_isDescriptionInvalid = false;
  bool m_showDescription = false;
  QString m_savePath;
  QString m_cloudCapacity = QStringLiteral("0");
  bool m_isUploading = false;
  bool m_isLoading = false;
  DialogNotice m_notice;
  QList<Entry> m_customCommands;
  // Device mode, opened while the device on the link had not said who it is: the store then held the commands of the
  // device last known there. Its list is taken at the save, once the load has asked the device.
  bool m_storeListPending = false;
};
