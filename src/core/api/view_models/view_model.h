#pragma once
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <functional>

#include "core/api/api_response.h"

// The change-notifying base of the view models: one server call fills one ApiResponse slot.
class ViewModel : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

 signals:
  void changed();

 protected:
  enum class Start {
    loadingAndNotify,  // slot := loading, notify
    loadingOnly,       // slot := loading, no notify
    notifyOnly,        // notify, slot unchanged
  };

  // Starts as told, awaits call, stores its response whatever its status and notifies. A view model released
  // meanwhile drops the response.
  template <typename T>
  QCoro::Task<void> fill(ApiResponse<T>* slot, std::function<QCoro::Task<ApiResponse<T>>()> call, Start start) {
    if (start != Start::notifyOnly) *slot = ApiResponse<T>::loading();
    if (start != Start::loadingOnly) emit changed();
    QPointer<ViewModel> self(this);
    ApiResponse<T> response = co_await call();
    if (!self) co_return;
    *slot = std::move(response);
    emit changed();
  }
};
