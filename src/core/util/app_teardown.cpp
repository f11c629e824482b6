/*
 * Queues objects in one list, which a Qt post routine empties and deletes as the application
 * object is destroyed.
 */
#include "core/util/app_teardown.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <utility>

namespace {

QList<QPointer<QObject>>& pending() {
  static QList<QPointer<QObject>> objects;
  return objects;
}

// Runs first in the application's destructor.
void deletePending() {
  const QList<QPointer<QObject>> objects = std::exchange(pending(), {});
  // An object already deleted elsewhere left a null QPointer, and deleting null does nothing.
  for (const QPointer<QObject>& object : objects) delete object.data();
}

}  // namespace

void deleteBeforeAppTeardown(QObject* object) {
  if (pending().isEmpty()) qAddPostRoutine(deletePending);
  pending().append(object);
}
