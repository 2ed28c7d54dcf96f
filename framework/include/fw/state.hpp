#pragma once
// Managed state: one value per type, looked up by type from any thread.
// Values live until the application ends; pointers handed out stay valid.
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace fw {

class StateRegistry {
 public:
  // Registers `value` unless its type already has one; returns whether it was
  // kept. A dropped value is destroyed before this returns.
  template <class T>
  bool manage(T value) {
    auto p = std::make_shared<T>(std::move(value));
    return insert(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(p)));
  }
  // Like manage(), for state that cannot be moved or copied (mutexes...).
  template <class T, class... Args>
  bool emplace(Args&&... args) {
    if (contains<T>()) return false;
    auto p = std::make_shared<T>(std::forward<Args>(args)...);
    return insert(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(p)));
  }
  // The registered value of type T, or nullptr.
  template <class T>
  T* get() const {
    return static_cast<T*>(find(std::type_index(typeid(T))));
  }
  template <class T>
  bool contains() const {
    return get<T>() != nullptr;
  }

  bool insert(std::type_index type, std::shared_ptr<void> value);
  void* find(std::type_index type) const;

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace fw
