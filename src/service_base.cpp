#include "service_base.hpp"

#include <cstdlib>

#include "fw/paths.hpp"

namespace tavelo {

bool loopback_origin(std::string_view v) {
  // An origin only: no path may follow the port.
  constexpr size_t kAfterScheme = 7;  // "http://"
  return fw::is_loopback_url(v) && v.find('/', kAfterScheme) == std::string_view::npos;
}

std::string service_base(const char* env, std::string_view fallback) {
  const char* v = std::getenv(env);
  if (v != nullptr && loopback_origin(v)) return v;
  return std::string(fallback);
}

}  // namespace tavelo
