// Serving the largest embedded asset through the app scheme's lookup, against
// decoding the same brotli stream alone. Interleaved rounds, medians, a ratio.
#include <brotli/decode.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "assets.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Reads the clock once before and once after all n calls and returns the mean, so the cost of the
// clock is spread over the batch. n must not be zero.
template <class F>
double time_ms(int n, F&& f) {
  auto t0 = Clock::now();
  for (int i = 0; i < n; ++i) f();
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / n;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // Needs a non-empty vector. With the 15 rounds of main this is index 7, the true middle.
  return v[v.size() / 2];
}

}  // namespace

int main() {
  fw::AssetTable table = tavelo::embedded_assets();
  const fw::AssetEntry* largest = nullptr;
  for (const auto& e : table)
    if (!largest || e.raw_size > largest->raw_size) largest = &e;
  if (!largest) {
    std::fprintf(stderr, "no assets\n");
    return 1;
  }
  std::string_view stream = table.stream(*largest);
  // Allocated once, so decode times no allocation of its own.
  std::string out(largest->raw_size, '\0');
  size_t sink = 0;
  auto serve = [&] { sink += table.serve(largest->path)->bytes.size(); };
  auto decode = [&] {
    // Reset on each call because the decoder takes the buffer's capacity in n and writes the
    // decoded size back to it.
    size_t n = out.size();
    BrotliDecoderDecompress(stream.size(), reinterpret_cast<const uint8_t*>(stream.data()), &n,
                            reinterpret_cast<uint8_t*>(out.data()));
    sink += n;
  };
  // Aims at about 20 MB of output per round: a 1,000,000-byte asset gives 20 calls, a
  // 10,000,000-byte one would give 2 and is raised to 5. The inner max avoids dividing by zero.
  const int per_round = std::max(5, static_cast<int>(20'000'000 / std::max<size_t>(largest->raw_size, 1)));
  serve();
  decode();
  std::vector<double> a, b;
  for (int round = 0; round < 15; ++round) {
    a.push_back(time_ms(per_round, serve));
    b.push_back(time_ms(per_round, decode));
  }
  double ms_serve = median(a), ms_decode = median(b);
  std::printf("{\"asset\":\"%s\",\"raw_bytes\":%zu,\"stored_bytes\":%zu,\"serve_ms\":%.4f,\"decode_ms\":%.4f,"
              "\"ratio\":%.3f,\"sink\":%zu}\n",
              largest->path, largest->raw_size, largest->size, ms_serve, ms_decode, ms_serve / ms_decode, sink);
  return 0;
}
