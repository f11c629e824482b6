#pragma once
#include <qcoro/qcorotask.h>

// The seven server settings ("api_" preferences): reset to their defaults and stored, or checked at start.
class ApiConfigurator {
 public:
  static ApiConfigurator& instance();
  // reset → the seven values return to their defaults and are stored; otherwise the stored values are read,
  // and one of the wrong type is removed. Never fails.
  QCoro::Task<void> initialize(bool reset);

 private:
  ApiConfigurator() = default;
};
