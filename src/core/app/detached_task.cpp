/*
 * Logs an exception that escaped a detached task; a null pointer stands for one not derived from
 * std::exception.
 */
#include "core/app/detached_task.h"

#include "core/app/diagnostics.h"

#include <QString>

void detached_task::reportEscaped(const char* what, const std::exception* escaped) {
  const QString reason = escaped ? QString::fromLocal8Bit(escaped->what()) : QStringLiteral("an unknown exception");
  diag(QStringLiteral("Detached task ") + QString::fromUtf8(what) + QStringLiteral(" ended with an exception: ") +
       reason);
}
