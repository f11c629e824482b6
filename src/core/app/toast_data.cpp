/*
 * Supplies the type names, construction and hash of toasts; an entry made without a valid time
 * takes the clock's current one.
 */
#include "core/app/toast_data.h"

#include <QHashFunctions>

#include "core/util/clock.h"

QString toastTypeText(ToastType type) {
  switch (type) {
    case ToastType::success: return QStringLiteral("ToastType.success");
    case ToastType::info: return QStringLiteral("ToastType.info");
    case ToastType::error: break;
  }
  return QStringLiteral("ToastType.error");
}

ToastData::ToastData(const QString& message, ToastType toastType, const QDateTime& createdAt)
    : m_message(message), m_toastType(toastType), m_createdAt(createdAt.isValid() ? createdAt : clock_source::now()) {}

// Leaves the creation time out, as operator== does: equal toasts must hash alike.
size_t qHash(const ToastData& data, size_t seed) {
  return qHashMulti(seed, data.message(), static_cast<int>(data.toastType()));
}
