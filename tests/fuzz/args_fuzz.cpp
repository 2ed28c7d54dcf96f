// Reading a command's arguments from whatever JSON a page sent: every
// converter, the keyed reader and the records the commands take.
#include <cstdint>
#include <exception>

#include "args.hpp"
#include "fw/ipc.hpp"
#include "config.hpp"
#include "llm.hpp"

namespace {

using nlohmann::json;
namespace args = tavelo::args;

template <class T>
void record(const json& v) {
  try {
    (void)v.get<T>();
  } catch (const std::exception&) {
    // a refusal is an answer
  }
}

void convert_all(const json& v) {
  (void)args::to_u32(v);
  (void)args::to_i64(v);
  (void)args::to_f32(v);
  (void)args::to_bool(v);
  (void)args::to_string(v);
  (void)args::to_json(v);
  (void)args::to_array(v);
  record<llm::ChatMessage>(v);
  record<std::vector<llm::ChatMessage>>(v);
  (void)config::parse_patch(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto body = fw::parse_call_body(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!body) return 0;
  const json& v = *body;
  convert_all(v);
  args::Payload payload("fuzz", v.is_object() ? &v : nullptr);
  for (const char* key : {"n", "since", "temperature", "json", "text", "messages", "patch", "body"}) {
    (void)payload.required(key, args::to_u32);
    (void)payload.optional(key, args::to_f32);
    (void)payload.required(key, args::to_i64);
    (void)payload.optional(key, args::to_string);
  }
  if (v.is_object())
    for (const auto& [key, member] : v.items()) convert_all(member);
  return 0;
}
