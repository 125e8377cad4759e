#pragma once
// The application's managed state: one shared value per type, registered by
// set-up and looked up by type from any thread.
#include <any>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

namespace qt::core {

class ManagedState {
 public:
  // Registers `value` under its type. A type already registered keeps its
  // first value and the call answers false.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::unique_lock lock(mu_);
    return values_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  template <class T, class... Args>
  bool emplace(Args&&... args) {
    return manage(std::make_shared<T>(std::forward<Args>(args)...));
  }

  // The value registered for T, or null when it never was.
  template <class T>
  std::shared_ptr<T> try_get() const {
    std::shared_lock lock(mu_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

 private:
  mutable std::shared_mutex mu_;
  std::unordered_map<std::type_index, std::any> values_;
};

// What every command body, thread and set-up step is handed: the way to the
// managed state. Platform services (events, opener, shortcuts, windows, ...)
// are managed values like any other.
struct AppHandle {
  std::shared_ptr<ManagedState> state;

  template <class T>
  std::shared_ptr<T> try_get() const {
    return state ? state->try_get<T>() : nullptr;
  }
};

}  // namespace qt::core
