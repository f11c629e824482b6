#pragma once
#include <QObject>
#include <functional>

// The context of the main window's navigator while it is mounted. The UI installs the source at start-up;
// the providers fall back to the context they were given when it yields nothing.
namespace navigator_context {
QObject* current();
void setSource(std::function<QObject*()> source);
}  // namespace navigator_context
