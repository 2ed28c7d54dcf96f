/*
 * Turns JSON values into typed C++ values and words the complaints when that fails. The payload
 * reader looks a key up, hands the value to one of the converters, and wraps a converter's
 * complaint in the text that names command and key. Converters therefore describe only the value
 * and the expected type. They share no state.
 */
#include "args.hpp"

#include <cmath>
#include <limits>

namespace tavelo::args {

std::string missing_key(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string invalid(std::string_view command, std::string_view key, std::string_view complaint) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(complaint);
}

std::string missing_state(std::string_view command, std::string_view param) {
  return "state not managed for field `" + std::string(param) + "` on command `" +
         std::string(command) + "`";
}

namespace {

// Scalars are shown with their value, arrays and objects only by kind, which keeps large payloads
// out of the message. Strings go through dump(), so they appear quoted and escaped.
std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::string: return "string " + v.dump();
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::array: return "a sequence";
    case json::value_t::object: return "a map";
    default: return "an unexpected value";
  }
}

Error expected(const json& v, const char* what) {
  return err("invalid type: " + describe(v) + ", expected " + what);
}

}  // namespace

// Accepts 0 to 4294967295; 4294967296 gets the invalid-value text. A float is refused as a wrong
// type even when whole, such as 1.0.
Result<std::uint32_t> to_u32(const json& v) {
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > std::numeric_limits<std::uint32_t>::max())
      return err("invalid value: integer `" + v.dump() + "`, expected u32");
    return static_cast<std::uint32_t>(n);
  }
  // The library stores unsigned and signed integers as separate kinds; this branch takes the
  // signed ones, where -1 must be caught before the cast wraps it to 4294967295.
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if (n < 0 || n > std::int64_t{std::numeric_limits<std::uint32_t>::max()})
      return err("invalid value: integer `" + v.dump() + "`, expected u32");
    return static_cast<std::uint32_t>(n);
  }
  return expected(v, "u32");
}

Result<std::int64_t> to_i64(const json& v) {
  // is_number_integer() is true for unsigned values as well, so they are excluded here and
  // range-checked below; otherwise 9223372036854775808 would turn negative.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return err("invalid value: integer `" + v.dump() + "`, expected i64");
    return static_cast<std::int64_t>(n);
  }
  return expected(v, "i64");
}

// Integers are accepted too, and precision may be lost: 16777217 becomes 16777216.
Result<float> to_f32(const json& v) {
  if (!v.is_number()) return expected(v, "f32");
  double d = v.get<double>();
  // The range is tested as a double, before narrowing, since converting an out-of-range value such
  // as 1e39 to float is undefined.
  if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max())
    return err("invalid value: " + describe(v) + ", expected f32");
  return static_cast<float>(d);
}

Result<bool> to_bool(const json& v) {
  if (!v.is_boolean()) return expected(v, "a boolean");
  return v.get<bool>();
}

Result<std::string> to_string(const json& v) {
  if (!v.is_string()) return expected(v, "a string");
  return v.get<std::string>();
}

// Accepts anything, so a required argument read this way may be an explicit null.
Result<json> to_json(const json& v) { return v; }

Result<std::vector<json>> to_array(const json& v) {
  if (!v.is_array()) return expected(v, "a sequence");
  return v.get<std::vector<json>>();
}

// The pointer refers into the payload's own JSON, so it is valid only while that object lives
// unchanged.
const json* Payload::find(std::string_view key) const {
  if (!object_ || !object_->is_object()) return nullptr;
  auto it = object_->find(key);
  return it == object_->end() ? nullptr : &*it;
}

}  // namespace tavelo::args
