#pragma once
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/link/device_item.h"

class CommunicationManager;
class CurrentDeviceSource;

// The apply page's state: it writes one configuration file into device after device on the page's port.
// Before anything is written, each device must answer as the file's model and tell its IMEI; those two checks
// live here and talk to the device only through the link's data listeners and sendCommand.
class ConfiguarionApplyPageState : public QObject {
  Q_OBJECT
 public:
  // The labels under which the checks' data listeners are registered for the length of one call.
  static const QString kModelCheckLabel;
  static const QString kImeiCheckLabel;

  // currentDevice: whose prefix/suffix switch the IMEI collection reads (on this page, the file's model).
  explicit ConfiguarionApplyPageState(CurrentDeviceSource* currentDevice, QObject* parent = nullptr);
  ~ConfiguarionApplyPageState() override;

  // The link; null until the page has set up its serial provider, and then the model check fails at once.
  void setCommunicationManager(CommunicationManager* manager) { _communicationManager = manager; }
  CommunicationManager* communicationManager() const { return _communicationManager; }
  // Once the page is gone, a check that is still polling gives up at its next tick and changes nothing.
  void markDisposed() { m_disposed = true; }
  bool isDisposed() const { return m_disposed; }

  // Whether the device on the link answers as item's model.
  QCoro::Task<bool> _verifyDeviceModel(DeviceItemPtr item);
  // The device's IMEI from its "CHECK" reply, or none.
  QCoro::Task<std::optional<QString>> _collectImeiInfo(CommunicationManager* link, std::optional<QString> prefix,
                                                       std::optional<QString> suffix);

  // The model check's data listener: gathers every chunk of its call.
  void _handleVersionResponse(const QByteArray& chunk);

  // The line of the last version reply the model check judged (null before one arrived).
  std::optional<QString> versionResponse() const { return _versionResponse; }
  bool versionReceived() const { return _versionReceived; }
  // Cleared for the next device and on link loss, so that device goes through both checks again.
  void clearVersionResponse();

  // The model part of a version reply: what follows "VERSION", trimmed, only word characters and white space.
  static QString _parseVersionResponse(const QString& text);
  // The IMEI in a reply holding "IMEI:": the first run of 15 digits after it, else all its digits joined.
  static QString _parseImeiResponse(const QString& text);
  // Whether a device whose version reply has the model part actual is of the model modelCode (or one of its
  // aliases). Blanks are dropped and letters lower-cased on every side; empty aliases never match.
  static bool modelMatches(const QString& modelCode, const QStringList& aliases, const QString& actual);
  // The last complete line of gathered text that holds marker and for which accept is true; with final set the
  // unterminated tail counts too (the wait is over, nothing more will be added to it).
  static std::optional<QString> lastLineWith(const QString& gathered, const QString& marker, bool final,
                                             bool (*accept)(const QString& line));

 private:
  CurrentDeviceSource* m_currentDevice;
  QPointer<CommunicationManager> _communicationManager;
  std::optional<QString> _versionResponse;
  bool _versionReceived = false;
  QString m_versionGathered;
  bool m_disposed = false;
};
