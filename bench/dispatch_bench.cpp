// Dispatcher overhead: a no-op application command through the real
// dispatcher against a bare handler that answers at once, both through the
// same headless bridge, so the ratio shows what the dispatcher adds.
#include <benchmark/benchmark.h>

#include "audio.hpp"
#include "fw/headless.hpp"
#include "invoke_handler.hpp"

namespace {

void BM_BareHandler(benchmark::State& st) {
  fw::headless::Harness h([](fw::Builder& b) {
    b.invoke_handler([](fw::Invoke& c) {
      c.responder.resolve("granted");
      return true;
    });
  });
  for (auto _ : st) benchmark::DoNotOptimize(h.invoke("main", "mic_permission"));
}
BENCHMARK(BM_BareHandler);

void BM_Dispatcher(benchmark::State& st) {
  fw::headless::Harness h([](fw::Builder& b) {
    b.emplace<tavelo::RecorderState>();
    b.invoke_handler(tavelo::invoke_handler);
  });
  for (auto _ : st) benchmark::DoNotOptimize(h.invoke("main", "mic_permission"));
}
BENCHMARK(BM_Dispatcher);

void BM_MatchName(benchmark::State& st) {
  // Lookup alone, last and first names of the table plus a miss.
  fw::headless::Harness h([](fw::Builder& b) { b.invoke_handler(tavelo::invoke_handler); });
  for (auto _ : st) benchmark::DoNotOptimize(h.invoke("main", "no_such_command"));
}
BENCHMARK(BM_MatchName);

}  // namespace

BENCHMARK_MAIN();
