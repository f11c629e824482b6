#pragma once
#include <QObject>

// The context of the main window's navigator while it is mounted (CoreUi::navigator); the providers fall back to
// the context they were given when there is none.
namespace navigator_context {
QObject* current();
}  // namespace navigator_context
