#pragma once
#include <QObject>
#include <functional>
#include <typeindex>
#include <vector>

// The root of one window's state objects: registered outermost first, looked up by type. An object is made
// at once (handed in) or at first use (made by its factory on the first lookup and owned by the root).
// A lookup by an interface (a QObject class no object is registered under) finds the nearest object whose
// class derives from it, so a lower layer can ask for what it needs without naming the class that provides it.
class AppRoot : public QObject {
  Q_OBJECT
 public:
  explicit AppRoot(QObject* parent = nullptr);
  ~AppRoot() override;

  // Registers an object made at once; the root does not take ownership.
  template <typename T>
  void registerInstance(T* object) {
    add(
        typeid(T), &T::staticMetaObject, [object]() -> QObject* { return object; }, false);
  }
  // Registers an object made at first use; the root owns it.
  template <typename T>
  void registerLazy(std::function<T*()> factory) {
    add(
        typeid(T), &T::staticMetaObject, [factory]() -> QObject* { return factory(); }, true);
  }

  // The nearest (last registered) object of that type, or else of a class derived from it; made now when it
  // is lazy. nullptr when none.
  template <typename T>
  T* get() {
    const int i = indexOf(typeid(T));
    if (i >= 0) return static_cast<T*>(objectAt(i));
    return qobject_cast<T*>(lookupDerived(T::staticMetaObject));
  }
  template <typename T>
  bool has() const {
    return indexOf(typeid(T)) >= 0;
  }
  // Whether the lazy object of that type has been made already.
  template <typename T>
  bool isCreated() const {
    const int i = indexOf(typeid(T));
    return i >= 0 && m_entries[static_cast<size_t>(i)].object != nullptr;
  }

  // Registered type names, outermost first (diagnostics and tests).
  QStringList registrationOrder() const;

 signals:
  void objectCreated(const QString& typeName);

 private:
  struct Entry {
    std::type_index type;
    const QMetaObject* meta;
    std::function<QObject*()> factory;
    bool owned;
    QObject* object = nullptr;
  };
  void add(std::type_index type, const QMetaObject* meta, std::function<QObject*()> factory, bool lazy);
  // The entry's object, made now when it is lazy.
  QObject* objectAt(int index);
  QObject* lookupDerived(const QMetaObject& base);
  int indexOf(std::type_index type) const;

  std::vector<Entry> m_entries;
};
