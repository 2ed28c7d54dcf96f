#pragma once
// Base addresses of outside services, with a test override that can only point
// at this machine, so a stray variable can never send keys or tokens elsewhere.
#include <string>
#include <string_view>

namespace tavelo {

// True for "http://127.0.0.1:PORT" and "http://[::1]:PORT" (no path).
bool loopback_origin(std::string_view value);

// The value of the environment variable `env` when it is a loopback origin,
// otherwise `fallback`.
std::string service_base(const char* env, std::string_view fallback);

}  // namespace tavelo
