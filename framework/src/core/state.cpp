/*
 * Keeps one shared value per type behind a mutex; the first insert for a type wins.
 */
#include "fw/state.hpp"

namespace fw {

bool StateRegistry::insert(std::type_index type, std::shared_ptr<void> value) {
  std::shared_ptr<void> dropped;  // destroyed after the lock is released
  std::lock_guard lock(mu_);
  auto [it, inserted] = values_.try_emplace(type, value);
  if (!inserted) dropped = std::move(value);
  return inserted;
}

// The pointer carries no ownership and is good while the registry holds the value.
void* StateRegistry::find(std::type_index type) const {
  std::lock_guard lock(mu_);
  auto it = values_.find(type);
  return it == values_.end() ? nullptr : it->second.get();
}

}  // namespace fw
