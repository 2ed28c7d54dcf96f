#pragma once
// Reading a command's arguments from its JSON payload by camelCase key.
// The texts name the command and the key so the page can show what went wrong.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace tavelo::args {

using nlohmann::json;

std::string missing_key(std::string_view command, std::string_view key);
std::string invalid(std::string_view command, std::string_view key, std::string_view complaint);
std::string missing_state(std::string_view command, std::string_view param);

// Converters: nullopt on success-with-value is not needed, so each returns the
// value or the reader's complaint.
Result<std::uint32_t> to_u32(const json& v);
Result<std::int64_t> to_i64(const json& v);
Result<float> to_f32(const json& v);
Result<bool> to_bool(const json& v);
Result<std::string> to_string(const json& v);
Result<json> to_json(const json& v);
Result<std::vector<json>> to_array(const json& v);

// The payload as the dispatcher sees it: a JSON object, or raw bytes (no keys).
class Payload {
 public:
  Payload(std::string_view command, const json* object) : command_(command), object_(object) {}

  // Required argument: absent key (or a raw-bytes payload) fails with the
  // missing-key text; a value of the wrong type with the invalid-args text.
  template <class F>
  auto required(std::string_view key, F convert) const -> decltype(convert(json())) {
    const json* v = find(key);
    if (!v) return err(missing_key(command_, key));
    auto r = convert(*v);
    if (!r) return err(invalid(command_, key, r.error()));
    return r;
  }

  // Optional argument: absent or null gives none.
  template <class F>
  auto optional(std::string_view key, F convert) const
      -> Result<std::optional<std::decay_t<decltype(*convert(json()))>>> {
    using T = std::decay_t<decltype(*convert(json()))>;
    if (!object_) return err(missing_key(command_, key));
    const json* v = find(key);
    if (!v || v->is_null()) return std::optional<T>{};
    auto r = convert(*v);
    if (!r) return err(invalid(command_, key, r.error()));
    return std::optional<T>{std::move(*r)};
  }

 private:
  const json* find(std::string_view key) const;
  std::string_view command_;
  const json* object_;
};

}  // namespace tavelo::args
