#pragma once
#include <QDateTime>
#include <QString>

enum class ToastType { success, info, error };
// "ToastType." + member name.
QString toastTypeText(ToastType type);

// One toast of the stack. Equal when message and type are; the creation time plays no part.
class ToastData {
 public:
  ToastData(const QString& message, ToastType toastType, const QDateTime& createdAt = QDateTime());

  QString message() const { return m_message; }
  ToastType toastType() const { return m_toastType; }
  QDateTime createdAt() const { return m_createdAt; }

  bool operator==(const ToastData& other) const {
    return m_message == other.m_message && m_toastType == other.m_toastType;
  }
  bool operator!=(const ToastData& other) const { return !(*this == other); }

 private:
  QString m_message;
  ToastType m_toastType;
  QDateTime m_createdAt;
};

size_t qHash(const ToastData& data, size_t seed = 0);
