/*
 * Computes the next phase of the apply page from the current one and an event, and derives texts
 * and yes/no answers from a phase. Nothing is stored here: the caller holds the phase, passes it
 * in and gets the next one, or nothing when the event does not fit. isWaitingForDevice splits the
 * phases in two groups, and the same event can lead to a different phase in each.
 */
#include "core/apply/apply_phase.h"

QString applyPhaseText(ApplyPhase phase) {
  switch (phase) {
    case ApplyPhase::idle: return QStringLiteral("idle");
    case ApplyPhase::connecting: return QStringLiteral("connecting");
    case ApplyPhase::attemptFailed: return QStringLiteral("attemptFailed");
    case ApplyPhase::connected: return QStringLiteral("connected");
    case ApplyPhase::awaiting: return QStringLiteral("awaiting");
    case ApplyPhase::detecting: return QStringLiteral("detecting");
    case ApplyPhase::awaitingFailed: return QStringLiteral("awaitingFailed");
  }
  return QString();
}

QString applyEventText(ApplyEvent event) {
  switch (event) {
    case ApplyEvent::started: return QStringLiteral("started");
    case ApplyEvent::nextDevice: return QStringLiteral("next device");
    case ApplyEvent::attempt: return QStringLiteral("attempt");
    case ApplyEvent::failed: return QStringLiteral("failed");
    case ApplyEvent::deviceUp: return QStringLiteral("device up");
    case ApplyEvent::deviceGone: return QStringLiteral("device gone");
  }
  return QString();
}

std::optional<ApplyPhase> applyPhaseStep(ApplyPhase from, ApplyEvent event) {
  // An attempt or a failure stays in its group: idle goes to connecting, then attemptFailed, while
  // awaiting goes to detecting, then awaitingFailed.
  const bool waiting = isWaitingForDevice(from);
  switch (event) {
    case ApplyEvent::started:
      if (from == ApplyPhase::attemptFailed) return ApplyPhase::idle;
      if (from == ApplyPhase::awaitingFailed) return ApplyPhase::awaiting;
      // Only the two failure phases are cleared; a connected device, for one, stays connected.
      return from;
    case ApplyEvent::nextDevice: return ApplyPhase::awaiting;
    case ApplyEvent::attempt:
      // A device on the link is not connected again over itself.
      if (from == ApplyPhase::connected) return std::nullopt;
      return waiting ? ApplyPhase::detecting : ApplyPhase::connecting;
    case ApplyEvent::failed:
      // Only an attempt, or a device that was up, can fail.
      if (from == ApplyPhase::idle || from == ApplyPhase::awaiting) return std::nullopt;
      return waiting ? ApplyPhase::awaitingFailed : ApplyPhase::attemptFailed;
    case ApplyEvent::deviceUp: return ApplyPhase::connected;
    // This holds from every phase, even idle, so a failure that follows gives awaitingFailed
    // rather than attemptFailed.
    case ApplyEvent::deviceGone: return ApplyPhase::detecting;
  }
  // Reached only by a value outside the enum, since every named event returns above.
  return std::nullopt;
}

bool isConnecting(ApplyPhase phase) { return phase == ApplyPhase::connecting || phase == ApplyPhase::detecting; }

bool isConnected(ApplyPhase phase) { return phase == ApplyPhase::connected; }

bool isWaitingForDevice(ApplyPhase phase) {
  return phase == ApplyPhase::awaiting || phase == ApplyPhase::detecting || phase == ApplyPhase::awaitingFailed;
}

QString connectionStatusKey(ApplyPhase phase) {
  switch (phase) {
    case ApplyPhase::detecting: return QStringLiteral("gui_connectionDetection");
    case ApplyPhase::connected: return QStringLiteral("gui_status2");
    case ApplyPhase::connecting: return QStringLiteral("gui_connecting");
    case ApplyPhase::attemptFailed:
    case ApplyPhase::awaitingFailed: return QStringLiteral("gui_baudrateOrSerialportConnectionfailure");
    case ApplyPhase::idle:
    case ApplyPhase::awaiting: return QStringLiteral("gui_waitingForDeviceConnection");
  }
  return QString();
}
