#include "service_base.hpp"

#include <cstdlib>

namespace tavelo {

bool loopback_origin(std::string_view v) {
  std::string_view port;
  if (v.starts_with("http://127.0.0.1:")) {
    port = v.substr(17);
  } else if (v.starts_with("http://[::1]:")) {
    port = v.substr(13);
  } else {
    return false;
  }
  if (port.empty() || port.size() > 5) return false;
  unsigned n = 0;
  for (char ch : port) {
    if (ch < '0' || ch > '9') return false;
    n = n * 10 + static_cast<unsigned>(ch - '0');
  }
  return n >= 1 && n <= 65535;
}

std::string service_base(const char* env, std::string_view fallback) {
  const char* v = std::getenv(env);
  if (v != nullptr && loopback_origin(v)) return v;
  return std::string(fallback);
}

}  // namespace tavelo
