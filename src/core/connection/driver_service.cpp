/*
 * Gets the driver package for a device model, unpacks it, looks its INF files up in the Windows
 * driver store and runs the installer found in it. There are two routes. The stateful one runs
 * from initialize() through setDriverInfo() to checkDriverStatus() or installDriver(), keeps URL,
 * model and paths in members and reports through the status stream. The other takes model and URL
 * as arguments, returns its result and needs only the folder that initialize() sets. Both share
 * download(), detect() and startInstallerAndWait(), and derive file names from the model code, so
 * a package stored by one can be found by the other.
 */
#include "core/connection/driver_service.h"

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>
#include <memory>

#include "core/api/api_config.h"
#include "core/api/view_models/device_model_view_model.h"
#include "core/app/app_services.h"
#include "core/app/diagnostics.h"
#include "core/app/windows_tools.h"
#include "core/connection/driver_package.h"
#include "core/util/clock.h"
#include "core/util/part_file.h"
#include "core/util/safe_file_name.h"
#include "core/util/service_slot.h"
#include "core/util/transfer_deadline.h"
#include "core/util/web_address.h"

namespace {

// Models that need no driver. Both status checks consult this list before anything else, so for
// these models neither the disk, the network nor the driver store is touched.
const QStringList kNoDriverModels = {QStringLiteral("TX671")};
const QString kSeparator = QStringLiteral("===========================================");
// Counts inactivity, not total time: Qt aborts the transfer when no bytes move for this long.
// TransferDeadline is a separate limit on the same reply.
constexpr int kDownloadTimeoutMs = 60000;

// The waits in startInstallerAndWait() go through this, so they follow the clock source's scale;
// the download timeout does not.
std::chrono::milliseconds scaled(int ms) { return std::chrono::milliseconds(clock_source::scaledMs(ms)); }

// Last segment of the decoded path, without the query: "/files/My%20Driver.zip?v=2" gives "My
// Driver.zip". Without a slash lastIndexOf() is -1, so mid(0) returns the whole path; a path
// ending in a slash gives "".
QString urlFileName(const QString& url) {
  const QString path = QUrl(url).path(QUrl::FullyDecoded);
  return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

}  // namespace

QString driverStatusText(DriverStatus status) {
  // Indexed by the enum's numeric value, so the order here must match DriverStatus, and a new
  // status needs its text added or the lookup reads past the array.
  static const char* names[] = {"checking", "notInstalled", "installed", "notExist"};
  return QStringLiteral("DriverStatus.") + QLatin1String(names[static_cast<int>(status)]);
}

// The argument is ignored: the text is the same for whatever mode is passed.
QString driverModeText(DriverMode) { return QStringLiteral("DriverMode.model"); }

namespace {
ServiceSlot<DriverService> g_instance("DriverService");
}  // namespace

// apiConfig is dereferenced here, so it must already be set in services when this is called.
void DriverService::initInstance(const AppServices& services) {
  g_instance.create(new DriverService(WindowsTools::platform(), *services.apiConfig));
}

void DriverService::freeInstance() { g_instance.free(); }

DriverService& DriverService::instance() { return g_instance.get(); }

DriverService::DriverService(WindowsTools& tools, const ApiConfig& config, QObject* parent)
    : QObject(parent), m_tools(tools), m_config(config) {}

// The model code comes first so that isPackageOf() can recognise the file without knowing the URL.
// Model "TX671" with a URL ending in "/setup.zip" gives "TX671_setup.zip"; with an empty URL it
// gives "TX671.zip". The joined name is made safe as a whole, so nothing in the URL can add a
// folder level.
QString DriverService::packageName(const QString& modelCode, const QString& driverUrl) {
  if (driverUrl.isEmpty()) return safeFileName(modelCode + QStringLiteral(".zip"));
  return safeFileName(modelCode + QLatin1Char('_') + urlFileName(driverUrl));
}

// Accepts both forms that packageName() builds, the code followed by "_" or the bare code with
// ".zip". The code goes through safeFileName() first because names on disk did too. The extension
// test ignores case, but the code itself is compared exactly.
bool DriverService::isPackageOf(const QString& fileName, const QString& modelCode) {
  const QString code = safeFileName(modelCode);
  if (!fileName.toLower().endsWith(QStringLiteral(".zip"))) return false;
  return fileName.startsWith(code + QLatin1Char('_')) || fileName == code + QStringLiteral(".zip");
}

// One hit is enough: the first INF whose file name occurs in the output is returned, and "" means
// none did. With lowerCaseToo, a file "Setup.INF" is also found when the output has "setup.inf";
// without it the case must match.
QString DriverService::findInfInOutput(const QStringList& infFiles, const QString& output, bool lowerCaseToo) {
  for (const QString& inf : infFiles) {
    const QString name = QFileInfo(inf).fileName();
    if (output.contains(name) || (lowerCaseToo && output.contains(name.toLower()))) return name;
  }
  return {};
}

// Needs _driverDir: while that is empty the result would be "/TX671", at the root of the drive.
// That is why the methods taking a model code test _driverDir before they call this or
// packagePath().
QString DriverService::folderOf(const QString& modelCode) const {
  return _driverDir + QLatin1Char('/') + safeFileName(modelCode);
}

QString DriverService::packagePath(const QString& modelCode, const QString& driverUrl) const {
  return _driverDir + QLatin1Char('/') + packageName(modelCode, driverUrl);
}

// Returns "" or the reason the folder could not be created. _driverDir is set even on failure, so
// the guards on an empty _driverDir no longer stop later calls.
QString DriverService::initialize(const QString& driverDir) {
  if (!_statusController) _statusController = new DriverStatusStream(this);
  QString dir = driverDir;
  if (!dir.isEmpty()) {
    diag(QStringLiteral("Using custom driver directory: ") + dir);
  } else {
    diag(QStringLiteral("======= Attempting to Determine Application Path ======="));
    const QString exe = QCoreApplication::applicationFilePath();
    const QString appDir = QCoreApplication::applicationDirPath();
    if (!exe.isEmpty()) {
      diag(QStringLiteral("Method 1 - Executable file path: ") + exe);
      diag(QStringLiteral("Method 1 - Application directory: ") + appDir);
    } else {
      diag(QStringLiteral("Method 1 - Failed to get executable file path: no application instance"));
    }
    diag(QStringLiteral("Method 2 - Current working directory: ") + QDir::currentPath());
    diag(QStringLiteral("Method 3 - Temporary directory: ") + QDir::tempPath());
    if (!appDir.isEmpty()) {
      diag(QStringLiteral("Using executable file directory: ") + appDir);
      dir = appDir;
    } else {
      diag(QStringLiteral("Fallback to current working directory: ") + QDir::currentPath());
      dir = QDir::currentPath();
    }
    diag(kSeparator);
    // Only the derived location gets the "/drivers" suffix; a folder given by the caller is used
    // as it is.
    dir += QStringLiteral("/drivers");
  }
  // Made absolute once, so a relative folder keeps its meaning if the working directory changes
  // later.
  _driverDir = QDir(dir).absolutePath();
  diag(QStringLiteral("Final driver directory: ") + _driverDir);
  QDir folder(_driverDir);
  if (folder.exists()) {
    diag(QStringLiteral("Driver directory already exists"));
    diag(QStringLiteral("Files in driver directory:"));
    for (const QFileInfo& entry : folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
      diag(QStringLiteral(" - ") + entry.absoluteFilePath());
    }
  } else if (QDir().mkpath(_driverDir)) {
    diag(QStringLiteral("Created driver directory: ") + _driverDir);
  } else {
    const QString error = QStringLiteral("cannot create ") + _driverDir;
    diag(QStringLiteral("Error initializing driver service: ") + error);
    return error;
  }
  return {};
}

// Creates the stream on demand, so a caller may connect before initialize() has run.
DriverStatusStream* DriverService::statusStream() {
  if (!_statusController) _statusController = new DriverStatusStream(this);
  return _statusController;
}

// After dispose() a new stream is made here, and the emission goes to that one. Listeners
// connected to the deleted stream do not hear it; they have to ask statusStream() again.
void DriverService::_emitStatus(DriverStatus status) {
  if (!_statusController) {
    diag(QStringLiteral("Warning: Attempted to emit status on closed controller. Reinitializing..."));
    _statusController = new DriverStatusStream(this);
  }
  emit _statusController->status(status);
}

// Deletes the stream at once, which also drops its connections. Pointers handed out earlier by
// statusStream() are dangling afterwards. Calling it twice is harmless, since deleting null does
// nothing.
void DriverService::dispose() {
  delete _statusController.data();
  _statusController = nullptr;
}

// Driver folder, URL and the derived paths stay. With the model code empty, checkDriverStatus()
// answers notInstalled on a system with a driver store until setDriverInfo() runs again. Listeners
// must reconnect, because the stream is replaced.
void DriverService::reset() {
  dispose();
  _isDriverInstalled = false;
  _driverMode = DriverMode::model;
  _modelCode.clear();
  _statusController = new DriverStatusStream(this);
}

void DriverService::setDriverInfo(const QString& url, const QString& modelCode) {
  _driverUrl = url;
  _modelCode = modelCode;
  _driverMode = DriverMode::model;
  const QString fileName = urlFileName(url);
  // Splits at the last dot: "a.b.zip" gives base "a.b" and extension ".zip", and a name without a
  // dot is all base. The parts are logged and then joined again unchanged.
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  const QString extension = dot < 0 ? QString() : fileName.mid(dot);
  const QString baseName = dot < 0 ? fileName : fileName.left(dot);
  diag(QStringLiteral("URL parsing details:"));
  diag(QStringLiteral("URI path: ") + QUrl(url).path());
  diag(QStringLiteral("Original filename: ") + fileName);
  diag(QStringLiteral("File extension: ") + extension);
  diag(QStringLiteral("Base filename: ") + baseName);
  // For a non-empty URL this is the same name that packageName() gives, so the calls that take a
  // model code find the file stored through this route.
  _driverFileName = safeFileName(modelCode + QLatin1Char('_') + baseName + extension);
  _updatePaths();
  diag(QStringLiteral("======= Driver Information Settings ======="));
  diag(QStringLiteral("Original URL: ") + web_address::shown(url));
  diag(QStringLiteral("Device model: ") + modelCode);
  diag(QStringLiteral("Original filename: ") + fileName);
  diag(QStringLiteral("File extension: ") + extension);
  diag(QStringLiteral("Base filename: ") + baseName);
  diag(QStringLiteral("Generated driver filename: ") + _driverFileName);
  diag(QStringLiteral("Driver URL set to: ") + web_address::shown(_driverUrl));
  diag(QStringLiteral("Model name set to: ") + _modelCode);
  diag(QStringLiteral("Driver mode: ") + driverModeText(_driverMode));
  diag(kSeparator);
}

// Derives the extraction folder and zip path from the members. When the folder, URL or model is
// missing it returns early and leaves both paths as they were, so they can still be unset or
// belong to an earlier model.
void DriverService::_updatePaths() {
  if (_driverDir.isEmpty()) {
    diag(QStringLiteral("_driverDir not initialized, skipping path update: drivers folder not set"));
    return;
  }
  if (_driverUrl.isEmpty() || _modelCode.isEmpty()) return;
  _extractedDir = folderOf(_modelCode);
  // Uses _driverFileName rather than building the name anew, so a local package picked by
  // downloadAndExtractDriver() stays chosen on the next status check.
  _driverFile = _driverDir + QLatin1Char('/') + _driverFileName;
  diag(QStringLiteral("======= Path Information ======="));
  diag(QStringLiteral("Driver base directory: ") + _driverDir);
  diag(QStringLiteral("Driver mode: ") + driverModeText(_driverMode));
  diag(QStringLiteral("Device model: ") + _modelCode);
  diag(QStringLiteral("Extraction directory: ") + *_extractedDir);
  diag(QStringLiteral("Driver file: ") + *_driverFile);
  diag(kSeparator);
}

// Resolves a numeric device ID to a model code through the view model, then calls setDriverInfo().
// Every failure ends in setDriverInfo() with the device ID in place of the code, so URL and model
// are set either way. The strings are taken by value because the coroutine uses them after
// suspending.
QCoro::Task<void> DriverService::setDriverInfoById(QString url, QString deviceId,
                                                   DeviceModelViewModel* modelViewModel) {
  diag(QStringLiteral("Starting device ID to model conversion: deviceId=") + deviceId + QStringLiteral(", url=") +
       web_address::shown(url));
  bool isNumber = false;
  const qint64 id = deviceId.toLongLong(&isNumber);
  // The view model belongs to someone else and may be destroyed during the fetch; QPointer then
  // turns null, which the check after the await relies on.
  QPointer<DeviceModelViewModel> viewModel(modelViewModel);
  QString error;
  if (!isNumber) error = QStringLiteral("not an integer: ") + deviceId;
  if (!viewModel) error = QStringLiteral("no model view model");
  if (error.isEmpty()) {
    co_await viewModel->fetchModel(id);
    if (!viewModel) {
      error = QStringLiteral("model view model gone");
    } else if (viewModel->modelResponse().status == ApiStatus::error) {
      // An error without a message leaves the text empty, so the fallback branch below is skipped.
      // The response data is then examined, and an empty code leads to the same device ID
      // fallback.
      error = viewModel->modelResponse().message.value_or(QString());
    }
  }
  if (!error.isEmpty()) {
    diag(QStringLiteral("Failed to convert device ID to model: ") + error +
         QStringLiteral(", using device ID as fallback"));
    setDriverInfo(url, deviceId);
    co_return;
  }
  // A reference into the view model, valid because nothing is awaited from here to the end.
  const std::optional<ModelResponse>& response = viewModel->modelResponse().data;
  const QString code = response ? response->data.modelCode.value_or(QString()) : QString();
  if (response) {
    diag(QStringLiteral("获取到的设备模型: ") + code + QStringLiteral(", ") +
         response->data.modelDescription.value_or(QString()));
  }
  if (!code.isEmpty()) {
    setDriverInfo(url, code);
    diag(QStringLiteral("Device ID ") + deviceId + QStringLiteral(" converted to device model: ") + code);
  } else {
    setDriverInfo(url, deviceId);
    diag(QStringLiteral("Unable to get device model, using device ID as fallback: ") + deviceId);
  }
}

// Any entry counts, hidden ones included. Only presence is tested, not whether the content is a
// usable driver; detectDriverInstalled() looks for the INF files.
bool DriverService::_isDriverExtracted() {
  if (!_extractedDir) {
    diag(QStringLiteral("Extracted driver directory path is null"));
    return false;
  }
  QDir dir(*_extractedDir);
  if (!dir.exists()) {
    diag(QStringLiteral("Extracted driver directory does not exist: ") + *_extractedDir);
    return false;
  }
  const qsizetype count = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size();
  if (count == 0) {
    diag(QStringLiteral("Extracted driver directory is empty: ") + *_extractedDir);
    return false;
  }
  diag(QStringLiteral("Driver is extracted at: %1 with %2 files").arg(*_extractedDir).arg(count));
  return true;
}

bool DriverService::_isDriverFileExists() {
  if (!_driverFile) {
    diag(QStringLiteral("Driver zip file path is null"));
    return false;
  }
  if (!QFileInfo(*_driverFile).isFile()) {
    diag(QStringLiteral("Driver zip file does not exist: ") + *_driverFile);
    return false;
  }
  diag(QStringLiteral("Driver zip file exists at: ") + *_driverFile);
  return true;
}

// Case-insensitive name order makes the choice repeatable when several packages match:
// "TX671_a.zip" wins over "TX671_b.zip". The date of the files plays no part.
std::optional<QString> DriverService::findLocalPackage(const QString& modelCode) const {
  const QFileInfoList entries = QDir(_driverDir).entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase);
  for (const QFileInfo& entry : entries) {
    if (isPackageOf(entry.fileName(), modelCode)) return entry.absoluteFilePath();
  }
  return std::nullopt;
}

// Answers for the model given to setDriverInfo() and emits the result as well as returning it. It
// is more than a query: if the folder or the zip is missing, it downloads and unpacks before
// detecting. The early exits emit their final status without a preceding checking.
QCoro::Task<DriverStatus> DriverService::checkDriverStatus() {
  if (!_modelCode.isEmpty() && kNoDriverModels.contains(_modelCode)) {
    diag(QStringLiteral("Device model \"") + _modelCode +
         QStringLiteral("\" is in no-driver-required whitelist, returning installed status"));
    _emitStatus(DriverStatus::installed);
    _isDriverInstalled = true;
    co_return DriverStatus::installed;
  }
  // Nothing to detect or install here: every model counts as installed.
  if (!m_tools.hasDriverStore()) {
    diag(QStringLiteral("no driver store on this platform"));
    _isDriverInstalled = true;
    _emitStatus(DriverStatus::installed);
    co_return DriverStatus::installed;
  }
  if (_driverUrl.isEmpty() || _modelCode.isEmpty()) {
    diag(QStringLiteral("No driver URL or model name set, cannot check status"));
    _emitStatus(DriverStatus::notInstalled);
    co_return DriverStatus::notInstalled;
  }
  _updatePaths();
  // Catches a missing initialize(): without _driverDir, _updatePaths() returns before setting
  // either path.
  if (!_extractedDir || !_driverFile) {
    diag(QStringLiteral("Driver paths not properly initialized"));
    _emitStatus(DriverStatus::notInstalled);
    co_return DriverStatus::notInstalled;
  }
  _emitStatus(DriverStatus::checking);
  const bool extracted = _isDriverExtracted();
  diag(QStringLiteral("Driver is downloaded and extracted: ") + QLatin1String(extracted ? "true" : "false"));
  const bool fileExists = _isDriverFileExists();
  diag(QStringLiteral("Driver file exists: ") + QLatin1String(fileExists ? "true" : "false"));
  // Both are required, so an unpacked folder without its zip is fetched and unpacked again. The
  // result is not looked at: a failed unpack leaves the old folder in place, and detection then
  // judges whatever is there.
  if (!extracted || !fileExists) {
    diag(QStringLiteral("Driver not extracted, downloading and extracting..."));
    co_await downloadAndExtractDriver();
  }
  _isDriverInstalled = co_await detectDriverInstalled();
  const DriverStatus result = _isDriverInstalled ? DriverStatus::installed : DriverStatus::notInstalled;
  _emitStatus(result);
  co_return result;
}

// Streams the URL into a part file beside the target name and returns "" or the failure text. The
// target is handed to part_file::place() only at the end, together with the outcome, so a broken
// transfer is not written straight into it.
QCoro::Task<QString> DriverService::download(QString url, QString target) {
  if (const QString refusal = web_address::refusal(url); !refusal.isEmpty()) co_return refusal;
  const QString part = part_file::pathOf(target);
  QFile file;
  QString openError;
  if (!part_file::open(file, target, &openError)) co_return openError;
  // Freed with the service, while the application is whole.
  if (!m_network) m_network = new QNetworkAccessManager(this);
  QNetworkRequest request{QUrl(url)};
  request.setTransferTimeout(kDownloadTimeoutMs);
  QNetworkReply* reply = m_network->get(request);
  const TransferDeadline deadline(reply);
  bool writeFailed = false;
  // Writes blocks as they arrive instead of holding the package in memory. The lambda refers to
  // locals of this coroutine, which stay alive while it is suspended on the reply. Write failures
  // are only noted here and reported after the transfer.
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, &file, &writeFailed] {
    // The body of an error answer stays out of the file; otherwise a 404 page would be written as
    // if it were the package.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) return;
    if (file.write(reply->readAll()) < 0) writeFailed = true;
  });
  co_await qCoro(reply).waitForFinished();
  // Without any HTTP answer the attribute is empty and toInt() gives 0. So a 404 is reported by
  // its number, while a failed host lookup has status 0 and falls through to errorString(). The
  // deadline is tested first, so that running out of time is reported as such.
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  QString error;
  if (deadline.hasRunOut()) {
    error = deadline.failureText();
  } else if (status != 200 && status != 0) {
    error = QStringLiteral("Failed to download driver: %1").arg(status);
  } else if (reply->error() != QNetworkReply::NoError) {
    error = reply->errorString();
  } else {
    // Takes what arrived after the last readyRead. The flush that follows pushes QFile's buffer
    // out, so a full disk shows up as an error here and not unnoticed on close.
    if (file.write(reply->readAll()) < 0) writeFailed = true;
    if (writeFailed || !file.flush()) error = QStringLiteral("cannot write ") + part;
  }
  // deleteLater() rather than delete, because the coroutine may have been resumed from within one
  // of the reply's own signals.
  reply->deleteLater();
  file.close();
  co_return part_file::place(target, error);
}

// Makes sure a package is on disk, then unpacks it afresh. Order of choice: the exact file for
// this URL, any other local package of the model, then a download unless offline. An existing
// package is therefore never replaced by a newer one here. Returns false when there is no package
// or it cannot be unpacked.
QCoro::Task<bool> DriverService::downloadAndExtractDriver() {
  if (!_extractedDir || !_driverFile) {
    diag(QStringLiteral("Cannot download driver: paths not initialized"));
    co_return false;
  }
  QString error;
  QDir().mkpath(_driverDir);
  std::optional<QString> package;
  if (QFileInfo(*_driverFile).isFile()) {
    diag(QStringLiteral("Found existing driver zip file at: ") + *_driverFile);
    package = *_driverFile;
  } else if ((package = findLocalPackage(_modelCode))) {
    // Path and name change together; _updatePaths() rebuilds the path from the name and would
    // otherwise go back to the file that does not exist.
    _driverFile = *package;
    _driverFileName = QFileInfo(*package).fileName();
    diag(QStringLiteral("Found matching driver zip file: ") + *package);
  } else {
    diag(QStringLiteral("No driver file found matching device model ") + _modelCode);
  }
  if (m_config.offlineMode()) {
    diag(QStringLiteral("Offline mode: Only checking locally stored driver files"));
    if (!package) {
      diag(QStringLiteral("Offline mode: No local driver file found matching device model ") + _modelCode);
      co_return false;
    }
    diag(QStringLiteral("Offline mode: Found matching local driver file, skipping download"));
  } else if (package) {
    diag(QStringLiteral("Online mode: Local matching driver file already exists, skipping download"));
  } else {
    diag(QStringLiteral("Online mode: Attempting to download latest driver from ") + web_address::shown(_driverUrl));
    // Copied, since the member can be changed by another call while the download is awaited.
    const QString target = *_driverFile;
    const QString downloadError = co_await download(_driverUrl, target);
    if (downloadError.isEmpty()) {
      diag(QStringLiteral("Driver download successful: ") + target);
    } else {
      diag(QStringLiteral("Download failed: ") + downloadError +
           QStringLiteral(" - Attempting to use local file as fallback"));
      // The search before the download found nothing, so a hit here takes a matching zip that
      // turned up in the meantime.
      if (const std::optional<QString> fallback = findLocalPackage(_modelCode)) {
        _driverFile = *fallback;
        _driverFileName = QFileInfo(*fallback).fileName();
        diag(QStringLiteral("Using matching local driver file as fallback: ") + *fallback);
      } else {
        error = QStringLiteral("本地无匹配设备型号 ") + _modelCode + QStringLiteral(" 的驱动文件且下载失败");
        diag(QStringLiteral("Error in downloadAndExtractDriver: ") + error);
        co_return false;
      }
    }
  }
  diag(QStringLiteral("Extracting driver from: ") + *_driverFile);
  diag(QStringLiteral("Extracting to: ") + *_extractedDir);
  const QString folder = *_extractedDir;
  // Unpacked as fresh, so files of an earlier package do not linger in the folder, where their INF
  // or EXE files could be picked up.
  error = co_await driver_package::unpack(*_driverFile, folder, true);
  if (!error.isEmpty()) {
    diag(QStringLiteral("Error extracting zip file: ") + error);
    co_return false;
  }
  diag(QStringLiteral("Driver extracted to ") + folder);
  co_return true;
}

// A missing folder gives an empty list. If even one subfolder cannot be listed, the files already
// found are dropped too, so detection reports not installed rather than judging by a partial list.
QStringList DriverService::findInfFilesInDirectory(const QString& dir) {
  QStringList found;
  QStringList unreadable;
  if (QFileInfo(dir).isDir()) driver_package::walk(dir, QStringLiteral("inf"), &found, &unreadable);
  if (!unreadable.isEmpty()) {
    diag(QStringLiteral("Error finding INF files: cannot list ") + unreadable.first());
    return {};
  }
  diag(QStringLiteral("Found %1 INF files: %2").arg(found.size()).arg(found.join(QStringLiteral(", "))));
  return found;
}

// Compares the INF names in the folder with what pnputil lists from the driver store. False also
// covers no INF files and a failed pnputil run, so it does not prove that the driver is absent.
// infOut is filled before the early exits and becomes empty when nothing is found.
QCoro::Task<bool> DriverService::detect(QString folder, bool lowerCaseToo, QStringList* infOut) {
  const QStringList infFiles = findInfFilesInDirectory(folder);
  if (infOut) *infOut = infFiles;
  if (infFiles.isEmpty()) {
    diag(QStringLiteral("No INF files found in the driver directory"));
    co_return false;
  }
  QStringList arguments;
  arguments << QStringLiteral("/enum-drivers");
  const ToolRun run = co_await m_tools.runDriverStore(arguments);
  if (run.exitCode != 0) {
    diag(QStringLiteral("Error running pnputil: ") + QString::fromLocal8Bit(run.standardError));
    co_return false;
  }
  diag(QStringLiteral("pnputil output received, checking for installed drivers"));
  const QString hit = findInfInOutput(infFiles, QString::fromLocal8Bit(run.standardOutput), lowerCaseToo);
  if (hit.isEmpty()) {
    diag(QStringLiteral("No driver INF files found in the system"));
    co_return false;
  }
  diag(QStringLiteral("Driver INF file found in system: ") + hit);
  co_return true;
}

// The stateful variant: it accepts lower-cased names too and keeps the INF list in _infFiles.
QCoro::Task<bool> DriverService::detectDriverInstalled() {
  if (!_extractedDir) {
    diag(QStringLiteral("Found 0 INF files: "));
    diag(QStringLiteral("No INF files found in the driver directory"));
    co_return false;
  }
  co_return co_await detect(*_extractedDir, true, &_infFiles);
}

// Works from the model code alone: names must match in case, and neither _infFiles nor
// _isDriverInstalled is changed.
QCoro::Task<bool> DriverService::checkDriverInstalled(QString modelCode) {
  if (_driverDir.isEmpty()) {
    diag(QStringLiteral("Driver directory not initialized, cannot check driver installation status"));
    co_return false;
  }
  co_return co_await detect(folderOf(modelCode), false, nullptr);
}

// Takes the first EXE in walk order, with no check that it is the installer; the layout of the
// package decides. Unreadable folders are only logged here, whereas the INF search gives up on
// them.
std::optional<QString> DriverService::findInstallerExeInDirectory(const QString& dir) {
  if (!QFileInfo(dir).isDir()) {
    diag(QStringLiteral("Extracted driver directory does not exist: ") + dir);
    return std::nullopt;
  }
  diag(QStringLiteral("Looking for EXE files in: ") + dir);
  QStringList found;
  QStringList unreadable;
  driver_package::walk(dir, QStringLiteral("exe"), &found, &unreadable);
  for (const QString& folder : unreadable) {
    diag(QStringLiteral("Error searching directory ") + folder + QStringLiteral(": cannot list"));
  }
  for (const QString& exe : found) diag(QStringLiteral("Found EXE file: ") + exe);
  if (found.isEmpty()) {
    diag(QStringLiteral("No EXE files found in directory"));
    return std::nullopt;
  }
  diag(QStringLiteral("Selected installer: ") + found.first());
  return found.first();
}

std::optional<QString> DriverService::_findInstallerExe() {
  if (!_extractedDir) {
    diag(QStringLiteral("Extracted driver directory does not exist: null"));
    return std::nullopt;
  }
  return findInstallerExeInDirectory(*_extractedDir);
}

// Checks the signature, starts the installer elevated and waits. "" means that it was started and
// the wait is over, not that it succeeded: the exit code is only logged, so callers that need the
// outcome must run detection afterwards.
QCoro::Task<QString> DriverService::startInstallerAndWait(QString installer) {
  const SignatureCheck signature = co_await m_tools.verifySignature(installer);
  if (!signature.valid)
    co_return QStringLiteral("Installer signature not valid: ") + installer + QStringLiteral(" (") + signature.reason +
        QLatin1Char(')');
  diag(QStringLiteral("Starting driver installer with admin privileges: ") + installer);
  // Shared with the callback because the wait is limited: the process may exit after this
  // coroutine has finished, and the flag must still exist then.
  auto completed = std::make_shared<bool>(false);
  const QString refusal = m_tools.startElevated(installer, [completed](int code) {
    *completed = true;
    diag(QStringLiteral("Launcher process exited with code: %1").arg(code));
  });
  if (!refusal.isEmpty()) co_return refusal;
  // Polls up to 30 times, one second apart, and stops early once the launcher has exited. The 11
  // seconds after it are waited in any case, so the total is 11 to about 41 seconds before
  // scaling.
  for (int step = 0; step < 30 && !*completed; ++step) co_await QCoro::sleepFor(scaled(1000));
  co_await QCoro::sleepFor(scaled(10000));
  co_await QCoro::sleepFor(scaled(1000));
  co_return QString();
}

// Prepares the package again, runs its installer and lets detection decide the result. Emits
// checking first and then one final status; each failure ends in notInstalled.
QCoro::Task<bool> DriverService::installDriver() {
  if (!_extractedDir) {
    diag(QStringLiteral("Cannot install driver: extraction path not initialized"));
    _emitStatus(DriverStatus::notInstalled);
    co_return false;
  }
  _emitStatus(DriverStatus::checking);
  QString error;
  // The platform test comes first in the condition, so nothing is downloaded where there is no
  // driver store.
  const bool extracted = m_tools.hasDriverStore() && co_await downloadAndExtractDriver();
  if (!m_tools.hasDriverStore()) {
    error = QStringLiteral("not supported on this platform");
  } else if (!extracted) {
    error = QStringLiteral("Failed to extract driver");
  } else if (const std::optional<QString> installer = _findInstallerExe(); !installer) {
    error = QStringLiteral("Installer executable not found");
  } else {
    error = co_await startInstallerAndWait(*installer);
  }
  if (!error.isEmpty()) {
    diag(QStringLiteral("Error installing driver: ") + error);
    _emitStatus(DriverStatus::notInstalled);
    co_return false;
  }
  // The installer's own result is unknown here, so the driver store is asked again.
  _isDriverInstalled = co_await detectDriverInstalled();
  _emitStatus(_isDriverInstalled ? DriverStatus::installed : DriverStatus::notInstalled);
  co_return _isDriverInstalled;
}

// Uses the folder already unpacked for the model and downloads nothing. True means that the
// installer ran through its wait; neither a status is emitted nor the driver store queried, so the
// caller has to check for itself.
QCoro::Task<bool> DriverService::installDriverForConfig(QString modelCode) {
  QString error;
  if (_driverDir.isEmpty()) {
    error = QStringLiteral("drivers folder not set");
  } else if (!m_tools.hasDriverStore()) {
    error = QStringLiteral("not supported on this platform");
  } else if (const std::optional<QString> installer = findInstallerExeInDirectory(folderOf(modelCode)); !installer) {
    error = QStringLiteral("Installer executable not found");
  } else {
    error = co_await startInstallerAndWait(*installer);
  }
  if (!error.isEmpty()) {
    diag(QStringLiteral("Error installing driver: ") + error);
    co_return false;
  }
  co_return true;
}

bool DriverService::driverExtractedDirExists(const QString& modelCode) {
  if (_driverDir.isEmpty()) {
    diag(QStringLiteral("Driver directory not initialized, cannot check extraction directory"));
    return false;
  }
  return QFileInfo(folderOf(modelCode)).isDir();
}

bool DriverService::driverZipExists(const QString& modelCode, const QString& driverUrl) {
  if (_driverDir.isEmpty()) {
    diag(QStringLiteral("Driver directory not initialized, cannot check driver files"));
    return false;
  }
  return QFileInfo(packagePath(modelCode, driverUrl)).isFile();
}

// Online it fetches the package even when the target already exists, unlike
// downloadAndExtractDriver(). Offline an existing target counts as success. Returns "" or the
// failure text.
QCoro::Task<QString> DriverService::downloadDriverToDriverDir(QString driverUrl, QString modelCode) {
  if (_driverDir.isEmpty()) co_return QStringLiteral("驱动目录未初始化，无法下载驱动");
  const QString target = packagePath(modelCode, driverUrl);
  QString error;
  if (m_config.offlineMode()) {
    diag(QStringLiteral("Offline mode: Checking local driver files"));
    if (QFileInfo(target).isFile()) {
      diag(QStringLiteral("Offline mode: Found local driver file ") + target);
      co_return QString();
    }
    error = QStringLiteral("离线模式下未找到本地驱动文件");
  } else {
    diag(QStringLiteral("Online mode: Downloading latest driver"));
    error = co_await download(driverUrl, target);
    // 27 is the length of the English prefix, so "Failed to download driver: 404" becomes "下载驱动失败:
    // 404". The prefix must stay the same as in download(), and the number must follow its length.
    if (error.startsWith(QStringLiteral("Failed to download driver: "))) {
      error = QStringLiteral("下载驱动失败: ") + error.mid(27);
    }
    if (error.isEmpty()) diag(QStringLiteral("Driver download completed: ") + target);
  }
  if (!error.isEmpty()) diag(QStringLiteral("Driver download exception: ") + error);
  co_return error;
}

// Needs the exact file name for this URL; another package of the same model is not considered.
// Unpacks into an existing folder in place, so files already there that the zip does not contain
// remain.
QCoro::Task<QString> DriverService::extractDriverZipToDir(QString modelCode, QString driverUrl) {
  if (_driverDir.isEmpty()) co_return QStringLiteral("驱动目录未初始化，无法解压驱动");
  const QString package = packagePath(modelCode, driverUrl);
  if (!QFileInfo(package).isFile()) co_return QStringLiteral("驱动压缩包不存在: ") + package;
  const QString folder = folderOf(modelCode);
  const QString error = co_await driver_package::unpack(package, folder, false);
  if (error.isEmpty()) diag(QStringLiteral("Driver extraction completed: ") + folder);
  co_return error;
}

// Tries the cheapest source first: unpacked folder, local zip, then download. notInstalled means
// the files are there but were not found in the driver store; notExist means they could not be
// obtained. The stored URL and model are not used and no status is emitted.
QCoro::Task<DriverStatus> DriverService::checkDriverStatusForConfig(QString modelCode, QString driverUrl) {
  if (kNoDriverModels.contains(modelCode)) {
    diag(QStringLiteral("Device model \"") + modelCode +
         QStringLiteral("\" is in no-driver-required whitelist, returning installed status"));
    co_return DriverStatus::installed;
  }
  if (!m_tools.hasDriverStore()) {
    diag(QStringLiteral("no driver store on this platform"));
    co_return DriverStatus::installed;
  }
  auto byDetection = [](bool found) { return found ? DriverStatus::installed : DriverStatus::notInstalled; };
  QString error;
  // The folder's existence alone decides, even if it is empty: detection then finds no INF files
  // and the answer is notInstalled, without a look at the zip.
  if (driverExtractedDirExists(modelCode)) co_return byDetection(co_await checkDriverInstalled(modelCode));
  if (driverZipExists(modelCode, driverUrl)) {
    error = co_await extractDriverZipToDir(modelCode, driverUrl);
    // Detection would report a missing folder as notInstalled; this check turns it into an error,
    // so the answer is notExist.
    if (error.isEmpty() && !driverExtractedDirExists(modelCode)) error = QStringLiteral("解压错误");
    if (error.isEmpty()) co_return byDetection(co_await checkDriverInstalled(modelCode));
  } else if (driverUrl.isEmpty()) {
    co_return DriverStatus::notExist;
  } else if (m_config.offlineMode()) {
    diag(QStringLiteral("Offline mode: Only checking local driver files, skipping download"));
    diag(QStringLiteral("Offline mode: No local driver file found matching device model ") + modelCode);
    co_return DriverStatus::notExist;
  } else {
    diag(QStringLiteral("Online mode: Attempting to download latest driver"));
    error = co_await downloadDriverToDriverDir(driverUrl, modelCode);
    if (error.isEmpty()) error = co_await extractDriverZipToDir(modelCode, driverUrl);
    if (error.isEmpty() && !driverExtractedDirExists(modelCode)) error = QStringLiteral("解压错误");
    if (error.isEmpty()) co_return byDetection(co_await checkDriverInstalled(modelCode));
  }
  // Reached only with an error text: every successful branch has returned by now.
  diag(QStringLiteral("Driver installation exception detected: ") + error);
  co_return DriverStatus::notExist;
}
