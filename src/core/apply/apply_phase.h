#pragma once
#include <QString>
#include <optional>

// Where the apply page stands with the device on its port. One value, changed only through applyPhaseStep's
// events; what the connection card and the pickers show is read from it.
enum class ApplyPhase {
  idle,            // no device and no failed attempt: the technician may connect one
  connecting,      // the technician's connection attempt runs
  attemptFailed,   // the last attempt failed; the connect button is back
  connected,       // a device is on the link: being checked, running, finished or refused
  awaiting,        // the last device has ended and the next one is awaited
  detecting,       // a device is awaited and being brought in (the reconnection, or an attempt after a device)
  awaitingFailed,  // a device is awaited after an attempt whose port would not open (the reconnection looks on)
};
QString applyPhaseText(ApplyPhase phase);

// What moves the phase.
enum class ApplyEvent {
  started,     // "gui_startConfig": a failure shown before is cleared
  nextDevice,  // the page resets for the next device
  attempt,     // a connection attempt, or a port the insertion monitor saw
  failed,      // the attempt failed (port, binding or checks)
  deviceUp,    // the device is on the link (reported, reconnected, checked, run or refused)
  deviceGone,  // the device was lost (unplugged, or its port vanished)
};
QString applyEventText(ApplyEvent event);

// The phase an event leads to from `from`; none when the event cannot happen there.
std::optional<ApplyPhase> applyPhaseStep(ApplyPhase from, ApplyEvent event);

bool isConnecting(ApplyPhase phase);
bool isConnected(ApplyPhase phase);
bool isWaitingForDevice(ApplyPhase phase);
// The text key of the connection card's first line: looking for a device that is awaited, connected, an attempt
// under way, the last attempt failed, or none made yet (what to do next, never a failure).
QString connectionStatusKey(ApplyPhase phase);
