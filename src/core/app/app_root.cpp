/*
 * Keeps a window's state objects in registration order and finds them by searching from the end,
 * so the last registered match wins. Lazy objects are made by objectAt() on first lookup, and only
 * those are deleted with the root.
 */
#include "core/app/app_root.h"

#include <cxxabi.h>
#include <QStringList>

namespace {
// Turns a name such as "7AppRoot" into "AppRoot", or returns it unchanged on failure. The buffer
// is malloc'ed by the library, hence the free.
QString demangle(const char* name) {
  int status = 0;
  char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  QString out = QString::fromLatin1(status == 0 && readable ? readable : name);
  std::free(readable);
  return out;
}
}  // namespace

AppRoot::AppRoot(QObject* parent) : QObject(parent) {}

AppRoot::~AppRoot() {
  // Owned objects go innermost first.
  for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
    if (it->owned && it->object) delete it->object;
  }
}

void AppRoot::add(std::type_index type, const QMetaObject* meta, std::function<QObject*()> factory, bool lazy) {
  Entry entry{type, meta, std::move(factory), lazy, nullptr};
  // Handed-in objects are resolved here and cause no objectCreated signal.
  if (!lazy) entry.object = entry.factory();
  m_entries.push_back(std::move(entry));
}

int AppRoot::indexOf(std::type_index type) const {
  // With A, B, A registered, a search for A returns 2.
  for (int i = static_cast<int>(m_entries.size()) - 1; i >= 0; --i) {
    if (m_entries[static_cast<size_t>(i)].type == type) return i;
  }
  return -1;
}

QObject* AppRoot::objectAt(int index) {
  Entry& entry = m_entries[static_cast<size_t>(index)];
  if (!entry.object) {
    entry.object = entry.factory();
    emit objectCreated(demangle(entry.type.name()));
  }
  return entry.object;
}

QObject* AppRoot::lookupDerived(const QMetaObject& base) {
  for (int i = static_cast<int>(m_entries.size()) - 1; i >= 0; --i) {
    // Compares class descriptions only, so lazy entries that do not match stay unmade.
    if (m_entries[static_cast<size_t>(i)].meta->inherits(&base)) return objectAt(i);
  }
  return nullptr;
}

QStringList AppRoot::registrationOrder() const {
  QStringList out;
  for (const Entry& entry : m_entries) out << demangle(entry.type.name());
  return out;
}
