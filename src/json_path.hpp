#pragma once
// Non-throwing reads of replies from outside: every lookup may meet null, an
// array, a number or HTML where an object was expected.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace jpath {

// The value at a JSON pointer ("/a/0/b"), or nullptr when any step is missing.
// "~0" and "~1" escapes are not needed by our callers and not decoded.
inline const nlohmann::json* find(const nlohmann::json& root, std::string_view pointer) {
  const nlohmann::json* at = &root;
  std::size_t pos = 0;
  while (pos < pointer.size()) {
    if (pointer[pos] != '/') return nullptr;
    std::size_t next = pointer.find('/', pos + 1);
    std::string_view token =
        pointer.substr(pos + 1, next == std::string_view::npos ? std::string_view::npos : next - pos - 1);
    if (at->is_object()) {
      auto it = at->find(std::string(token));
      if (it == at->end()) return nullptr;
      at = &*it;
    } else if (at->is_array()) {
      if (token.empty() || token.size() > 9) return nullptr;
      std::size_t index = 0;
      for (char c : token) {
        if (c < '0' || c > '9') return nullptr;
        index = index * 10 + static_cast<std::size_t>(c - '0');
      }
      if (index >= at->size()) return nullptr;
      at = &(*at)[index];
    } else {
      return nullptr;
    }
    if (next == std::string_view::npos) break;
    pos = next;
  }
  return at;
}

// A member of an object, or nullptr (also when `v` is not an object).
inline const nlohmann::json* member(const nlohmann::json& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(std::string(key));
  return it == v.end() ? nullptr : &*it;
}

inline std::optional<std::string> string_at(const nlohmann::json& root, std::string_view pointer) {
  const auto* v = find(root, pointer);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

inline std::optional<double> number_at(const nlohmann::json& root, std::string_view pointer) {
  const auto* v = find(root, pointer);
  if (v == nullptr || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

// A JSON integer within the signed 64-bit range (a fraction such as 12.0 is not).
inline std::optional<std::int64_t> whole_at(const nlohmann::json& root, std::string_view pointer) {
  const auto* v = find(root, pointer);
  if (v == nullptr) return std::nullopt;
  if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  return std::nullopt;
}

}  // namespace jpath
