#pragma once

namespace service_slot_detail {
[[noreturn]] void missing(const char* name);
[[noreturn]] void createdTwice(const char* name);
}  // namespace service_slot_detail

// Where one process-wide service lives between its creation and its freeing, both done by the start-up owner
// (ServiceOwner): the service's initInstance fills the slot, its freeInstance empties it, its instance() reads it
// and never makes anything. A service read before its creation or after its freeing, or created twice, is a
// programming error: the process ends with a fatal log line naming the service, in every build.
// A plain pointer, so a slot needs no construction or destruction of its own at start and exit.
template <typename T>
class ServiceSlot {
 public:
  explicit constexpr ServiceSlot(const char* name) : m_name(name) {}
  ServiceSlot(const ServiceSlot&) = delete;
  ServiceSlot& operator=(const ServiceSlot&) = delete;

  T& get() const {
    if (!m_object) service_slot_detail::missing(m_name);
    return *m_object;
  }
  void create(T* object) {
    if (m_object) service_slot_detail::createdTwice(m_name);
    m_object = object;
  }
  // The service is still reachable while its destructor runs: its own clean-up may go through instance().
  void free() {
    delete m_object;
    m_object = nullptr;
  }

 private:
  const char* m_name;
  T* m_object = nullptr;
};
