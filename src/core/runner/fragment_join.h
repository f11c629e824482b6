#pragma once
#include <QString>
#include <optional>

// Bluetooth LE delivers a reply in fragments of a few bytes; the device ends each reply with "#". The text kept
// between fragments lives with the caller (the run keeps it among its replies).
namespace fragment_join {

struct Joined {
  // The whole reply, when this fragment closed one (the kept text and the fragment, "#" and all after it).
  std::optional<QString> reply;
  // What is kept for the next fragment: empty once a reply has closed.
  QString kept;
  // The oldest characters dropped so the kept text stays within the cap.
  qsizetype dropped = 0;
};

// A fragment with "#" closes the reply; any other is kept after the text already kept, of which only the newest
// cap characters stay (a device that never sends "#" cannot grow it without end).
Joined add(const QString& kept, const QString& fragment, qsizetype cap);

}  // namespace fragment_join
