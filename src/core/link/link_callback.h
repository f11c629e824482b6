#pragma once
#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>

// A callback that knows which function of which object it is, so it can be found again for removal and a
// second registration of the same function is recognised. std::function alone cannot be compared.
template <typename... Args>
class LinkCallback {
 public:
  using Function = std::function<void(Args...)>;

  LinkCallback() = default;
  // A named function of an owner (for lambdas): equal when owner and key are equal.
  LinkCallback(const void* owner, const QByteArray& key, Function function)
      : m_owner(owner), m_key(key), m_function(std::move(function)) {}
  // A member function of an object: equal when object and member are the same.
  template <typename T>
  LinkCallback(T* object, void (T::*method)(Args...))
      : m_owner(object),
        m_key(reinterpret_cast<const char*>(&method), sizeof(method)),
        m_function([object, method](Args... args) { (object->*method)(args...); }) {}

  bool operator==(const LinkCallback& other) const { return m_owner == other.m_owner && m_key == other.m_key; }
  explicit operator bool() const { return static_cast<bool>(m_function); }
  void operator()(Args... args) const { m_function(args...); }

 private:
  const void* m_owner = nullptr;
  QByteArray m_key;
  Function m_function;
};

// Received bytes of the device link.
using DataCallback = LinkCallback<const QByteArray&>;
// When the first byte of a received chunk reached the tool (a reply counts only for a command written before).
using ChunkArrival = std::chrono::steady_clock::time_point;
