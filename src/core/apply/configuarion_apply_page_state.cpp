#include "core/apply/configuarion_apply_page_state.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>

#include "core/api/language_provider.h"
#include "core/api/view_models/device_model_list_view_model.h"
#include "core/api/view_models/device_model_view_model.h"
#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "core/apply/execution_records.h"
#include "core/config/current_device_provider.h"
#include "core/connection/device_item_rule.h"
#include "core/connection/driver_service.h"
#include "core/connection/serial_port_pickers.h"
#include "core/link/communication_manager.h"
#include "core/link/current_device_source.h"
#include "core/link/serial_port_provider.h"

const QString ConfiguarionApplyPageState::kModelCheckLabel = QStringLiteral("设备型号校验");
const QString ConfiguarionApplyPageState::kImeiCheckLabel = QStringLiteral("IMEI信息收集");

namespace {

// The device's own waits: it needs this long to wake, to switch its log off and to answer.
constexpr int kGpsonWaitMs = 500;
constexpr int kBeforeVersionWaitMs = 1000;
constexpr int kVersionPollMs = 200;
constexpr int kVersionPolls = 25;
constexpr int kCheckPollMs = 100;
constexpr int kCheckPolls = 50;

QCoro::Task<void> pause(int ms) { co_await QCoro::sleepFor(std::chrono::milliseconds(ms)); }

// Removes a check's listener on every way out of its call.
class ListenerScope {
 public:
  ListenerScope(CommunicationManager* link, DataCallback callback, const QString& label)
      : m_link(link), m_callback(std::move(callback)) {
    m_link->addDataListener(m_callback, label);
  }
  ~ListenerScope() {
    if (m_link) m_link->removeDataListener(m_callback);
  }
  ListenerScope(const ListenerScope&) = delete;
  ListenerScope& operator=(const ListenerScope&) = delete;

 private:
  QPointer<CommunicationManager> m_link;
  DataCallback m_callback;
};

QString withoutBlanks(QString text) { return text.remove(QLatin1Char(' ')).toLower(); }

bool hasModelPart(const QString& line) { return !ConfiguarionApplyPageState::_parseVersionResponse(line).isEmpty(); }
bool hasImei(const QString& line) { return !ConfiguarionApplyPageState::_parseImeiResponse(line).isEmpty(); }

std::optional<QString> command(bool enabled, const std::optional<QString>& part) {
  return enabled ? part : std::nullopt;
}

}  // namespace

ConfiguarionApplyPageState::ConfiguarionApplyPageState(CurrentDeviceSource* currentDevice, QObject* parent)
    : QObject(parent), m_currentDevice(currentDevice) {}

void ConfiguarionApplyPageState::setServices(const Services& services) {
  m_services = services;
  _serialPortProvider = services.ports;
}

void ConfiguarionApplyPageState::setCommunicationManager(CommunicationManager* manager) {
  _communicationManager = manager;
}

CommunicationManager* ConfiguarionApplyPageState::communicationManager() const { return _communicationManager; }

CommunicationManager* ConfiguarionApplyPageState::link() const {
  return m_services.link ? m_services.link : &CommunicationManager::instance();
}

QCoro::Task<void> ConfiguarionApplyPageState::initState() {
  if (m_services.devices && m_services.devices->isBluetoothApply()) {
    _disconnectAllConnections();
    _isBluetoothMode = true;
    emit changed();
    co_return;
  }
  QPointer<ConfiguarionApplyPageState> self(this);
  _initSerialPortProvider();
  co_await _initDriverService();
  if (!self || m_disposed) co_return;
  co_await _initBeforeBuild();
}

void ConfiguarionApplyPageState::_disconnectAllConnections() {
  diag(QStringLiteral("Entering configuration page, disconnecting all connections"));
  CommunicationManager* manager = link();
  detachTask(manager, "CommunicationManager::disconnect", manager->disconnect());
  diag(QStringLiteral("Communication manager connection disconnected"));
}

void ConfiguarionApplyPageState::_initSerialPortProvider() {
  auto* provider = new SerialPortProvider(m_services.portEnumerator);
  provider->setContext(m_context);
  _communicationManager = link();
  // The link keeps the provider past the page until another page hands over its own, so the port closed at
  // tear-down finishes closing.
  _communicationManager->adoptSerialPortProvider(provider);
  _serialPortProvider = provider;
  detachTask(provider, "SerialPortProvider::initialize", provider->initialize());
  diag(QStringLiteral("Serial port provider initialized"));
}

QCoro::Task<void> ConfiguarionApplyPageState::_initDriverService() {
  const QString folder = QDir::current().filePath(QStringLiteral("drivers"));
  diag(QStringLiteral("Current working directory: ") + QDir::currentPath());
  diag(QStringLiteral("Setting driver directory to: ") + folder);
  if (!m_services.drivers) {
    diag(QStringLiteral("Failed to initialize driver service: no driver service"));
    co_return;
  }
  const QString error = m_services.drivers->initialize(folder);
  if (!error.isEmpty()) {
    diag(QStringLiteral("Failed to initialize driver service: ") + error);
    co_return;
  }
  _communicationManager = link();
  _communicationManager->enableExternalConnectionHandling();
  _communicationManager->addConnectionStateChangeListener(
      ConnectionStateCallback(this, &ConfiguarionApplyPageState::_handleConnectionStateChange));
  diag(QStringLiteral("Driver service initialization completed, external connection state handling enabled"));
}

void ConfiguarionApplyPageState::_handleConnectionStateChange(const QString& deviceId, bool connected,
                                                              const QString& reason) {
  diag(QStringLiteral("Apply page: connection state of %1: %2 %3")
           .arg(deviceId, connected ? QStringLiteral("connected") : QStringLiteral("disconnected"), reason));
}

void ConfiguarionApplyPageState::dispose() {
  if (m_disposed) return;
  markDisposed();
  if (CommunicationManager* manager = _communicationManager) {
    manager->removeConnectionStateChangeListener(
        ConnectionStateCallback(this, &ConfiguarionApplyPageState::_handleConnectionStateChange));
    manager->disableExternalConnectionHandling();
    detachTask(manager, "CommunicationManager::disconnect", manager->disconnect());
  }
  if (!_isBluetoothMode && _serialPortProvider) {
    detachTask(_serialPortProvider, "SerialPortProvider::disconnectPort", _serialPortProvider->disconnectPort());
  }
}

QCoro::Task<void> ConfiguarionApplyPageState::_startConfiguration() {
  _isConfigStarted = true;
  emit changed();
  const DeviceItemPtr current = m_currentDevice ? m_currentDevice->currentDevice() : nullptr;
  if (!current) co_return;
  _selectedBaudRate = current->baudRate;
  emit changed();
  co_await _refreshPortList();
}

QString ConfiguarionApplyPageState::fileNameForBar(const ConfigurationFilePtr& file) {
  if (!file) return {};
  if (file->isCloud) return file->name;
  const QString path = file->originFilePath.isEmpty() ? file->path : file->originFilePath;
  return QFileInfo(path).fileName();
}

void ConfiguarionApplyPageState::_showExecutionRecords(const QString& imei) {
  showExecutionRecords(m_context, imei, _configRecords.value(imei));
}

void ConfiguarionApplyPageState::showExecutionRecords(QObject* context, const QString& imei,
                                                      const QList<CommandItem>& items) {
  diag(QStringLiteral("Showing execution records of IMEI ") + imei);
  ::showExecutionRecords(context, items, QStringLiteral("配置文件执行记录"),
                         QStringLiteral("设备 ") + imei + QStringLiteral(" 配置记录"),
                         QStringLiteral("没有可用的执行记录。"));
}

ConfiguarionApplyPageState::~ConfiguarionApplyPageState() {
  // A check still waiting must not leave the link calling into a state that is gone.
  if (_communicationManager)
    _communicationManager->removeDataListener(DataCallback(this, &ConfiguarionApplyPageState::_handleVersionResponse));
}

void ConfiguarionApplyPageState::clearVersionResponse() {
  _versionResponse.reset();
  _versionReceived = false;
}

void ConfiguarionApplyPageState::_handleVersionResponse(const QByteArray& chunk) {
  m_versionGathered += QString::fromLatin1(chunk);
}

QCoro::Task<bool> ConfiguarionApplyPageState::_verifyDeviceModel(DeviceItemPtr item) {
  if (!_communicationManager || !item) {
    diag(QStringLiteral("Model check: no link set up"));
    co_return false;
  }
  QPointer<ConfiguarionApplyPageState> self(this);
  QPointer<CommunicationManager> link = _communicationManager;
  const bool enabled = item->usesPrefixSuffix();
  const std::optional<QString> prefix = command(enabled, item->commandPrefix);
  const std::optional<QString> suffix = command(enabled, item->commandSuffix);
  clearVersionResponse();
  m_versionGathered.clear();
  ListenerScope scope(link, DataCallback(this, &ConfiguarionApplyPageState::_handleVersionResponse), kModelCheckLabel);

  QStringList commands;
  if (item->modelCode.toUpper().contains(QStringLiteral("QS600"))) {
    for (int i = 0; i < 2; ++i) {
      if (!co_await link->sendCommand(QStringLiteral("GPSON"), prefix, suffix)) {
        diag(QStringLiteral("Model check: GPSON could not be sent"));
        co_return false;
      }
      co_await pause(kGpsonWaitMs);
      if (!self || !link || m_disposed) co_return false;
    }
  }
  commands << QStringLiteral("LOG,0");
  if (!item->openLogCmd.isEmpty()) commands << item->openLogCmd;
  for (const QString& text : commands) {
    if (!co_await link->sendCommand(text, prefix, suffix)) {
      diag(QStringLiteral("Model check: %1 could not be sent").arg(text));
      co_return false;
    }
    if (!self || !link) co_return false;
  }
  co_await pause(kBeforeVersionWaitMs);
  if (!self || !link || m_disposed) co_return false;
  // Only what the device says after the question counts as its answer.
  m_versionGathered.clear();
  if (!co_await link->sendCommand(QStringLiteral("VERSION"), prefix, suffix)) {
    diag(QStringLiteral("Model check: VERSION could not be sent"));
    co_return false;
  }
  if (!self || !link) co_return false;
  for (int i = 0; i < kVersionPolls; ++i) {
    co_await pause(kVersionPollMs);
    if (!self || !link || m_disposed) co_return false;
    _versionResponse = lastLineWith(m_versionGathered, QStringLiteral("VERSION"), false, hasModelPart);
    if (_versionResponse) break;
  }
  if (!_versionResponse)
    _versionResponse = lastLineWith(m_versionGathered, QStringLiteral("VERSION"), true, hasModelPart);
  _versionReceived = _versionResponse.has_value();
  if (!_versionResponse) {
    diag(QStringLiteral("Model check: no version reply"));
    co_return false;
  }
  const QString actual = _parseVersionResponse(*_versionResponse);
  const bool matches = modelMatches(item->modelCode, item->mcTypeAlias, actual);
  diag(QStringLiteral("Model check: expected %1, device %2: %3")
           .arg(item->modelCode, actual, matches ? QStringLiteral("match") : QStringLiteral("no match")));
  co_return matches;
}

QCoro::Task<std::optional<QString>> ConfiguarionApplyPageState::_collectImeiInfo(CommunicationManager* link,
                                                                                 std::optional<QString> prefix,
                                                                                 std::optional<QString> suffix) {
  if (!link) co_return std::nullopt;
  QPointer<ConfiguarionApplyPageState> self(this);
  QPointer<CommunicationManager> guardedLink(link);
  const DeviceItemPtr current = m_currentDevice ? m_currentDevice->currentDevice() : nullptr;
  const bool enabled = current && current->usesPrefixSuffix();
  auto gathered = std::make_shared<QString>();
  ListenerScope scope(link,
                      DataCallback(gathered.get(), QByteArrayLiteral("handleImeiResponse"),
                                   [gathered](const QByteArray& chunk) { *gathered += QString::fromLatin1(chunk); }),
                      kImeiCheckLabel);
  if (!co_await link->sendCommand(QStringLiteral("CHECK"), command(enabled, prefix), command(enabled, suffix))) {
    diag(QStringLiteral("IMEI collection: CHECK could not be sent"));
    co_return std::nullopt;
  }
  if (!self || !guardedLink) co_return std::nullopt;
  std::optional<QString> reply;
  for (int i = 0; i < kCheckPolls && !reply; ++i) {
    co_await pause(kCheckPollMs);
    if (!self || !guardedLink || m_disposed) co_return std::nullopt;
    reply = lastLineWith(*gathered, QStringLiteral("IMEI:"), false, hasImei);
  }
  if (!reply) reply = lastLineWith(*gathered, QStringLiteral("IMEI:"), true, hasImei);
  if (!reply) {
    diag(QStringLiteral("IMEI collection: no IMEI in the reply"));
    co_return std::nullopt;
  }
  const QString imei = _parseImeiResponse(*reply);
  diag(QStringLiteral("IMEI collection: ") + imei);
  co_return imei;
}

std::optional<QString> ConfiguarionApplyPageState::lastLineWith(const QString& gathered, const QString& marker,
                                                                bool final, bool (*accept)(const QString& line)) {
  static const QRegularExpression kLineEnd(QStringLiteral("[\r\n]"));
  QStringList lines = gathered.split(kLineEnd);
  // The last piece has no line end yet: it may still grow.
  if (!final) lines.removeLast();
  for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
    if (it->contains(marker) && accept(*it)) return *it;
  }
  return std::nullopt;
}

QString ConfiguarionApplyPageState::_parseVersionResponse(const QString& text) {
  const qsizetype at = text.indexOf(QStringLiteral("VERSION"));
  if (at < 0) return {};
  static const QRegularExpression kNotWord(QStringLiteral("[^A-Za-z0-9_\\s]"));
  return text.mid(at + 7).trimmed().remove(kNotWord);
}

QString ConfiguarionApplyPageState::_parseImeiResponse(const QString& text) {
  const qsizetype at = text.indexOf(QStringLiteral("IMEI:"));
  if (at < 0) return {};
  const QString rest = text.mid(at + 5);
  if (rest.isEmpty()) return {};
  static const QRegularExpression kFifteen(QStringLiteral("[0-9]{15}"));
  const QRegularExpressionMatch run = kFifteen.match(rest);
  if (run.hasMatch()) return run.captured();
  static const QRegularExpression kNotDigit(QStringLiteral("[^0-9]"));
  return rest.trimmed().split(kNotDigit, Qt::SkipEmptyParts).join(QString());
}

bool ConfiguarionApplyPageState::modelMatches(const QString& modelCode, const QStringList& aliases,
                                              const QString& actual) {
  const QString expected = withoutBlanks(modelCode);
  const QString reply = withoutBlanks(actual);
  if (reply.isEmpty()) return false;
  if (!expected.isEmpty() && (reply.contains(expected) || expected.contains(reply))) return true;
  for (const QString& alias : aliases) {
    const QString name = withoutBlanks(alias);
    if (name.isEmpty()) continue;
    // Against the reply only: an alias inside the model's own code says nothing about the device.
    if (reply.contains(name) || name.contains(reply)) return true;
  }
  return false;
}

// --- driver check, device record and pickers ---

QString ConfiguarionApplyPageState::translate(const QString& key) const {
  return translateOrKey(m_services.language, key);
}

void ConfiguarionApplyPageState::setDriver(ConfigDriverFileStatus status, std::optional<QString> message) {
  _driverStatus = status;
  _driverErrorMessage = std::move(message);
  diag(QStringLiteral("Driver state: ") + configDriverFileStatusText(status));
  emit changed();
}

QCoro::Task<void> ConfiguarionApplyPageState::_initBeforeBuild() {
  QPointer<ConfiguarionApplyPageState> self(this);
  const ConfigurationFilePtr file = m_services.devices ? m_services.devices->configFile() : nullptr;
  if (!file) {
    setDriver(ConfigDriverFileStatus::notExist, translate(QStringLiteral("gui_driverErrorTitle")));
    co_return;
  }
  setDriver(ConfigDriverFileStatus::checking, std::nullopt);
  const DeviceItemPtr item = co_await configFileToDeviceItem(*file);
  if (!self || m_disposed) co_return;
  if (!item) {
    setDriver(ConfigDriverFileStatus::notExist, translate(QStringLiteral("gui_noSupportDriver")));
    co_return;
  }
  if (m_services.devices) m_services.devices->setCurrentDevice(item);
  if (item->drivers.isEmpty()) {
    setDriver(ConfigDriverFileStatus::notExist, translate(QStringLiteral("gui_driverErrorTitle")));
    co_return;
  }
  const ConfigDriverFileStatus status = co_await checkDriverSTATUS(item->modelCode, item->drivers.first());
  if (!self || m_disposed) co_return;
  setDriver(status, std::nullopt);
  if (status == ConfigDriverFileStatus::installed) {
    _selectedBaudRate = item->baudRate;
    emit changed();
    co_await _refreshPortList();
  }
}

QCoro::Task<ConfigDriverFileStatus> ConfiguarionApplyPageState::checkDriverSTATUS(QString modelCode,
                                                                                  QString driverUrl) {
  if (!m_services.drivers) {
    diag(QStringLiteral("Driver installation exception detected 111: no driver service"));
    co_return ConfigDriverFileStatus::notExist;
  }
  QPointer<DriverService> drivers(m_services.drivers);
  DriverStatus status = DriverStatus::checking;
  try {
    status = co_await drivers->checkDriverStatusForConfig(modelCode, driverUrl);
  } catch (const std::exception& error) {
    const QString text = QString::fromUtf8(error.what());
    diag(QStringLiteral("Driver installation exception detected 111: ") + text);
    co_return ConfigDriverFileStatus::notExist;
  }
  switch (status) {
    case DriverStatus::notInstalled: co_return ConfigDriverFileStatus::notInstalled;
    case DriverStatus::installed: co_return ConfigDriverFileStatus::installed;
    case DriverStatus::notExist: co_return ConfigDriverFileStatus::notExist;
    default: co_return ConfigDriverFileStatus::checking;
  }
}

QCoro::Task<void> ConfiguarionApplyPageState::installDriverAndRecheck() {
  QPointer<ConfiguarionApplyPageState> self(this);
  const ConfigurationFilePtr file = m_services.devices ? m_services.devices->configFile() : nullptr;
  const QString modelCode = file ? file->modelCode : QString();
  _driverStatus = ConfigDriverFileStatus::checking;
  emit changed();
  bool ok = false;
  if (m_services.drivers) {
    QPointer<DriverService> drivers(m_services.drivers);
    try {
      ok = co_await drivers->installDriverForConfig(modelCode);
    } catch (const std::exception& error) {
      diag(QStringLiteral("Error installing driver: ") + QString::fromUtf8(error.what()));
    }
  } else {
    diag(QStringLiteral("Error installing driver: no driver service"));
  }
  if (!self || m_disposed) co_return;
  if (ok) {
    co_await _initBeforeBuild();
    co_return;
  }
  // The failure stays on the card until an install works and the check runs again.
  setDriver(ConfigDriverFileStatus::notInstalled, translate(QStringLiteral("gui_driverInstallFailed")));
}

QCoro::Task<DeviceItemPtr> ConfiguarionApplyPageState::configFileToDeviceItem(ConfigurationFile file) {
  QPointer<ConfiguarionApplyPageState> self(this);
  if (file.modelCode.isEmpty()) {
    diag(QStringLiteral("No matching device model found: "));
    co_return DeviceItemPtr();
  }
  auto list = std::make_unique<DeviceModelListViewModel>();
  co_await list->fetchModelList(file.modelCode);
  if (!self) co_return DeviceItemPtr();
  const QList<DeviceModel> models = list->models();
  const auto match = std::find_if(models.begin(), models.end(), [&file](const DeviceModel& model) {
    return model.modelCode && model.modelCode->compare(file.modelCode, Qt::CaseInsensitive) == 0;
  });
  if (match == models.end() || (!match->id && !match->modelCode)) {
    diag(QStringLiteral("No matching device model found: ") + file.modelCode);
    co_return DeviceItemPtr();
  }
  DeviceModel model = *match;
  if (model.id) {
    auto detail = std::make_unique<DeviceModelViewModel>();
    co_await detail->fetchModel(*model.id);
    if (!self) co_return DeviceItemPtr();
    const ApiResponse<ModelResponse>& reply = detail->modelResponse();
    if (reply.status == ApiStatus::success && reply.data) {
      model = reply.data->data;
      diag(QStringLiteral("Retrieved device details: %1, baud rate %2, drivers %3")
               .arg(model.modelCode.value_or(QString()), model.baudRate.value_or(QString()),
                    model.drivers.value_or(QStringList()).join(QLatin1Char(','))));
    }
  }
  QPointer<LanguageProvider> texts(m_services.language);
  const DeviceItemRule rule(DeviceItemRule::applyPage(),
                            [texts](const QString& key) { return translateOrKey(texts, key); });
  co_return rule.build(model);
}

QCoro::Task<void> ConfiguarionApplyPageState::_refreshPortList() {
  QPointer<ConfiguarionApplyPageState> self(this);
  QPointer<SerialPortProvider> ports(_serialPortProvider);
  if (!ports) co_return;
  co_await ports->refreshAvailablePorts();
  if (!self || !ports || m_disposed) co_return;
  _portDevices = ports->ports();
  _availablePorts.clear();
  for (const SerialPortDeviceModel& port : std::as_const(_portDevices)) _availablePorts << port.name;
  emit changed();
}

void ConfiguarionApplyPageState::setSelectedPort(const QString& port) {
  _selectedPort = port;
  emit changed();
}

void ConfiguarionApplyPageState::setSelectedBaudRate(const QString& rate) {
  _selectedBaudRate = rate;
  emit changed();
}

QStringList ConfiguarionApplyPageState::baudRateEntries() const {
  const DeviceItemPtr current = m_currentDevice ? m_currentDevice->currentDevice() : nullptr;
  return SerialPortPickers::baudRateMenu(SerialPortPickers::applyBaudRates(), current ? current->baudRate : QString());
}

bool ConfiguarionApplyPageState::_isSpecialSerialPortValue(const QString& value) const {
  return SerialPortPickers::_isSpecialSerialPortValue(value, [this](const QString& key) { return translate(key); });
}

QString ConfiguarionApplyPageState::_getDisplayTextForPort(const QString& value) const {
  return SerialPortPickers::_getDisplayTextForPort(value, _portDevices,
                                                   [this](const QString& key) { return translate(key); });
}

QString ConfiguarionApplyPageState::portMenuText(const QString& name) const {
  return SerialPortPickers::menuRowText(name, _portDevices);
}
