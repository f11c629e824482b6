#include "core/api/network_error_hook.h"

namespace {
NetworkErrorHook*& currentHook() {
  static NetworkErrorHook* hook = nullptr;
  return hook;
}
}  // namespace

NetworkErrorHook* NetworkErrorHook::current() { return currentHook(); }

void NetworkErrorHook::setCurrent(NetworkErrorHook* hook) { currentHook() = hook; }
