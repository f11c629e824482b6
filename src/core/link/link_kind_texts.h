#pragma once
#include <QString>

#include "core/link/connection_type.h"

// The log lines in which the serial and the Bluetooth link differ; every kind but bluetooth reads as serial.
struct LinkKindTexts {
  QString what;
  QString stateChanged;
  QString userDisconnected;
  QString currentLost;
  QString notConnected;
  QString notificationsFailed;
  QString sending;
  QString reconnected;
  QString nextRetry;
  QString maxRetries;

  static const LinkKindTexts& of(ConnectionType kind);
};
