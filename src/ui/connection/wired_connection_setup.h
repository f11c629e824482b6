#pragma once
#include <QList>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "core/connection/driver_service.h"
#include "core/link/device_item.h"
#include "core/link/serial_port_device_model.h"

class AppRoot;
class CoreUi;
class ImageCacheManager;
class QVBoxLayout;
class SerialPickerField;

// The wired tab's second face: the chosen model, its driver card, the serial section with the port and baud-rate
// pickers, the connect button and the troubleshooting tips. It has no state of its own: the tab hands it every
// value and action and calls setParams on each change.
class WiredConnectionSetup : public QWidget {
  Q_OBJECT
 public:
  struct Params {
    DeviceItemPtr currentDevice;
    bool isConnected = false;
    bool isConnecting = false;
    bool isDetecting = false;
    bool attemptFailed = false;  // the last attempt failed: the serial section says so above the pickers
    bool isDriverBusy = false;
    DriverStatus driverStatus = DriverStatus::checking;
    std::function<void(bool)> onConnect;
    std::function<void()> onInstallDriver;
    std::function<void()> onSwitchModel;
    QString selectedBaudRate;
    QString selectedPort;
    QStringList baudRates;
    QStringList portNames;
    QList<SerialPortDeviceModel> portDevices;
    std::function<void(const QString&)> onBaudRateChanged;
    std::function<void(const QString&)> onPortChanged;
    std::function<void()> onRefreshPorts;
    AppRoot* root = nullptr;              // the texts' language
    ImageCacheManager* images = nullptr;  // the model's picture
    CoreUi* screen = nullptr;             // where the toasts show
  };

  explicit WiredConnectionSetup(Params params, QWidget* parent = nullptr);
  void setParams(Params params);
  const Params& params() const { return m_params; }

  // Object names of the two fields (their keys on screen).
  static constexpr const char* kPortField = "portField";
  static constexpr const char* kBaudRateField = "baudRateField";

 private:
  std::function<void()> afterEvent(std::function<void()> action);
  void rebuild();
  QWidget* buildPictureRow(QWidget* parent);
  QWidget* buildModelBar(QWidget* parent);
  QWidget* buildSerialSection(QWidget* parent);
  QWidget* buildConnectButton(QWidget* parent);
  QWidget* buildGuide(QWidget* parent);
  void openPortMenu(SerialPickerField* field);
  void openBaudRateMenu(SerialPickerField* field);

  Params m_params;
  QVBoxLayout* m_outer;
  QWidget* m_content = nullptr;
};
