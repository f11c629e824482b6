#pragma once
#include <functional>

// How the application ends itself (after starting an installer): the event loop is left with the exit code, so
// the window's services are freed in order. Tests put a recorder in its place.
namespace process_exit {
using Hook = std::function<void(int exitCode)>;

void exit(int exitCode);
// Replaces what exit() does and returns what it did before; an empty hook restores the default.
Hook setHook(Hook hook);
}  // namespace process_exit
