#include "core/link/navigator_context.h"

namespace navigator_context {
namespace {
std::function<QObject*()>& sourceRef() {
  static std::function<QObject*()> source;
  return source;
}
}  // namespace

QObject* current() { return sourceRef() ? sourceRef()() : nullptr; }

void setSource(std::function<QObject*()> source) { sourceRef() = std::move(source); }

}  // namespace navigator_context
