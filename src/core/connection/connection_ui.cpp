#include "core/connection/connection_ui.h"

namespace {
ConnectionUi*& currentRef() {
  static ConnectionUi* ui = nullptr;
  return ui;
}
}  // namespace

ConnectionUi* ConnectionUi::current() { return currentRef(); }

void ConnectionUi::setCurrent(ConnectionUi* ui) { currentRef() = ui; }
