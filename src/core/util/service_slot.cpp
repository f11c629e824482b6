#include "core/util/service_slot.h"

#include <QtGlobal>

namespace service_slot_detail {

void missing(const char* name) {
  qFatal("Services: %s used before its creation or after its freeing (ServiceOwner makes it)", name);
}

void createdTwice(const char* name) { qFatal("Services: %s created twice", name); }

}  // namespace service_slot_detail
