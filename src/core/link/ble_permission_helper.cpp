/*
 * Decides whether a scan may go ahead, switching the adapter on through the provider if the
 * transport can do that. Where it cannot, the answer is true whatever the adapter's state.
 */
#include "core/link/ble_permission_helper.h"

#include <QPointer>

#include "core/app/diagnostics.h"
#include "core/link/bluetooth_provider.h"

QCoro::Task<bool> BlePermissionHelper::checkAndRequestPermissions(BluetoothProvider* provider) {
  if (!provider) {
    diag(QStringLiteral("Bluetooth initialization failed: no Bluetooth provider"));
    co_return false;
  }
  BleTransport* transport = provider->transport();
  if (transport->canEnable() && transport->adapterState() != BleAdapterState::poweredOn) {
    diag(QStringLiteral("Bluetooth not enabled, attempting to enable"));
    QPointer<BluetoothProvider> guard = provider;
    const bool enabled = co_await provider->enableBluetooth();
    // The provider may be deleted during the wait, so the guard is tested before its transport is
    // used. The adapter's state must confirm the reported success.
    if (!enabled || !guard || guard->transport()->adapterState() != BleAdapterState::poweredOn) {
      diag(QStringLiteral("Unable to enable Bluetooth"));
      co_return false;
    }
  }
  co_return true;
}
