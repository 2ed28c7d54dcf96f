// What a connection to the sign-in's loopback listener sends: any bytes from
// any program on this machine, read against one attempt's state.
#include <cstdint>
#include <string_view>

#include "oidc.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view request(reinterpret_cast<const char*>(data), size);
  auto cb = oidc::read_callback(request, "state-Zm9vYmFy");
  if (cb) {
    if (auto* code = std::get_if<oidc::Code>(&*cb)) {
      oidc::Discovery d{"http://127.0.0.1:1", "http://127.0.0.1:1/auth", "http://127.0.0.1:1/token", {}, true};
      (void)oidc::issuer_matches(d, code->iss);
    }
  }
  return 0;
}
