/*
 * Ends the application through a replaceable hook; while that is empty, Qt's event loop is left
 * with the given code.
 */
#include "core/app/process_exit.h"

#include <QCoreApplication>

namespace {
process_exit::Hook& hook() {
  static process_exit::Hook current;
  return current;
}
}  // namespace

namespace process_exit {

void exit(int exitCode) {
  if (hook()) {
    hook()(exitCode);
  } else {
    QCoreApplication::exit(exitCode);
  }
}

Hook setHook(Hook replacement) {
  // The moved-from hook is unspecified until the next line assigns it.
  Hook previous = std::move(hook());
  hook() = std::move(replacement);
  return previous;
}

}  // namespace process_exit
