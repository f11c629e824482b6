#pragma once
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>

class ApiConfig;
class QNetworkAccessManager;
struct AppServices;
class WindowsTools;
class DeviceModelViewModel;

// In this order: users map it by position.
enum class DriverStatus { checking, notInstalled, installed, notExist };
enum class DriverMode { model };
QString driverStatusText(DriverStatus status);  // "DriverStatus.checking"
QString driverModeText(DriverMode mode);        // "DriverMode.model"

// One stream of driver statuses; the service ends it (deletes it) on reset and dispose, so listeners connected
// to it hear nothing more.
class DriverStatusStream : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
 signals:
  void status(DriverStatus status);
};

// Keeps the models' USB driver packages in the drivers folder, unpacks them into a folder named after the model
// code, tells whether the system's driver store holds the driver and starts the package's installer elevated.
// The page operations announce statuses on statusStream(); the apply-page operations return theirs.
class DriverService : public QObject {
  Q_OBJECT
 public:
  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one.
  static void initInstance(const AppServices& services);
  static void freeInstance();
  static DriverService& instance();
  // config: whether the server is reached at all (offline, packages are only looked for on disk).
  DriverService(WindowsTools& tools, const ApiConfig& config, QObject* parent = nullptr);

  // The package name of a model: code + "_" + the URL's last path segment (code + ".zip" for an empty URL).
  static QString packageName(const QString& modelCode, const QString& driverUrl);
  // A package of the model: its own name, or code + "_…" / code + ".zip" (never another model's).
  static bool isPackageOf(const QString& fileName, const QString& modelCode);
  // Finds an INF name of infFiles in the driver-store listing; lowerCaseToo also tries the lower-cased name.
  static QString findInfInOutput(const QStringList& infFiles, const QString& output, bool lowerCaseToo);

  // "" or the failure text (also logged).
  QString initialize(const QString& driverDir);
  DriverStatusStream* statusStream();
  void setDriverInfo(const QString& url, const QString& modelCode);
  QCoro::Task<void> setDriverInfoById(QString url, QString deviceId, DeviceModelViewModel* modelViewModel);
  QCoro::Task<DriverStatus> checkDriverStatus();
  QCoro::Task<bool> downloadAndExtractDriver();
  QCoro::Task<bool> detectDriverInstalled();
  QCoro::Task<bool> installDriver();
  void reset();
  void dispose();

  QCoro::Task<DriverStatus> checkDriverStatusForConfig(QString modelCode, QString driverUrl);
  bool driverExtractedDirExists(const QString& modelCode);
  bool driverZipExists(const QString& modelCode, const QString& driverUrl);
  // "" or the failure text.
  QCoro::Task<QString> downloadDriverToDriverDir(QString driverUrl, QString modelCode);
  QCoro::Task<QString> extractDriverZipToDir(QString modelCode, QString driverUrl);
  QCoro::Task<bool> checkDriverInstalled(QString modelCode);
  QStringList findInfFilesInDirectory(const QString& dir);
  std::optional<QString> findInstallerExeInDirectory(const QString& dir);
  QCoro::Task<bool> installDriverForConfig(QString modelCode);

  const QString& driverDir() const { return _driverDir; }
  const QString& modelCode() const { return _modelCode; }
  const QString& driverFileName() const { return _driverFileName; }
  bool isDriverInstalled() const { return _isDriverInstalled; }
  const QStringList& infFiles() const { return _infFiles; }

 private:
  void _updatePaths();
  void _emitStatus(DriverStatus status);
  bool _isDriverExtracted();
  bool _isDriverFileExists();
  std::optional<QString> _findInstallerExe();
  std::optional<QString> findLocalPackage(const QString& modelCode) const;
  QString folderOf(const QString& modelCode) const;
  QString packagePath(const QString& modelCode, const QString& driverUrl) const;
  // Downloads url (http or https only) to target through target + ".part"; "" or the failure text. Both places
  // hold plain files of the drivers folder only: a link, FIFO or device at either is refused, never written
  // through, followed or opened.
  QCoro::Task<QString> download(QString url, QString target);
  QCoro::Task<bool> detect(QString folder, bool lowerCaseToo, QStringList* infOut);
  // "" when the installer was started and the waits are over, else why not.
  QCoro::Task<QString> startInstallerAndWait(QString installer);

  WindowsTools& m_tools;
  const ApiConfig& m_config;
  QNetworkAccessManager* m_network = nullptr;
  QString _driverUrl;
  QString _driverFileName;
  QString _modelCode;
  DriverMode _driverMode = DriverMode::model;
  bool _isDriverInstalled = false;
  QStringList _infFiles;
  QPointer<DriverStatusStream> _statusController;
  QString _driverDir;
  std::optional<QString> _extractedDir;
  std::optional<QString> _driverFile;
};
