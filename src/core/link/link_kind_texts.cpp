/*
 * Hands out log wording from two tables, each built once on the first call and shared by all later
 * callers. They are function-local statics, so a returned reference stays usable after the call
 * and callers need no copy of the strings.
 */
#include "core/link/link_kind_texts.h"

const LinkKindTexts& LinkKindTexts::of(ConnectionType kind) {
  // The texts fill the struct by position, so their order must follow the field order in the
  // header. All fields are QString: a swapped pair would still compile and log the wrong line.
  static const LinkKindTexts serial{
      QStringLiteral("serial port"),
      QStringLiteral("Serial port connection state changed: "),
      QStringLiteral("User manually disconnected serial port, not triggering reconnection"),
      QStringLiteral("Current serial port disconnected"),
      QStringLiteral("Serial port not connected"),
      QStringLiteral("Failed to set serial port notifications"),
      QStringLiteral("CommunicationManager: Serial port sending string: "),
      QStringLiteral("Serial port reconnected successfully!"),
      QStringLiteral("Serial port reconnection failed, will attempt next retry"),
      QStringLiteral("Serial port reconnection failed, maximum retry count reached")};
  static const LinkKindTexts bluetooth{
      QStringLiteral("Bluetooth"),
      QStringLiteral("Bluetooth connection state changed: "),
      QStringLiteral("User manually disconnected Bluetooth, reconnection not triggered"),
      QStringLiteral("Current Bluetooth device disconnected"),
      QStringLiteral("Device not connected"),
      QStringLiteral("Failed to set Bluetooth notifications"),
      QStringLiteral("CommunicationManager: Bluetooth sending string: "),
      QStringLiteral("Bluetooth device reconnected successfully!"),
      QStringLiteral("Bluetooth device reconnection failed, will attempt next retry"),
      QStringLiteral("Bluetooth device reconnection failed, maximum retry count reached")};
  return kind == ConnectionType::bluetooth ? bluetooth : serial;
}
