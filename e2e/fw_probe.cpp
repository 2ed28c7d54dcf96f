// A small program on the framework alone, with a few test commands and a page
// of its own: the end-to-end transport tests and the IPC benchmark drive it.
//
//   fw_probe [--automation] [--bench | --report-storage]
//   FW_PROBE_UPDATER_URL, FW_PROBE_UPDATER_PUBKEY: manifest and key for the updater
#include <brotli/encode.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fw/fw.hpp"

namespace {

// The address hash picks what the page does on load. `#bench` times each way of asking in 9
// interleaved rounds after a warm-up, so slow drift touches them alike, and takes the median,
// `s[4]` of the sorted nine. `#storage` sends back one localStorage value. Both end in the
// `report` command, as does an error in the benchmark, and that command ends the program.
const char* kPage = R"HTML(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>probe</title></head>
<body><header id="bar" data-drag-region style="height:40px">drag</header><p id="status">ready</p>
<script>
async function timeBatch(n, fn) {
  const t0 = performance.now();
  for (let i = 0; i < n; i++) await fn();
  return (performance.now() - t0) / n;
}
function median(xs) { const s = [...xs].sort((a, b) => a - b); return s[s.length >> 1]; }
async function bench() {
  const fw = window.__fw;
  // The same request as invoke sends (a POST with the JSON body), answered
  // by the scheme straight from the asset table; and a plain GET.
  const post = (path) => fetch(path, {method: 'POST', body: JSON.stringify({a: 1}),
                                      headers: {'Content-Type': 'application/json'}});
  const sets = {
    small: [200, {invoke: () => fw.invoke('small', {a: 1}),
                  fetch: () => post('/small.json').then(r => r.json()),
                  get: () => fetch('/small.json').then(r => r.json())}],
    mib: [20, {invoke: () => fw.invoke('bytes', {n: 1048576}),
               fetch: () => post('/blob.bin').then(r => r.arrayBuffer()),
               get: () => fetch('/blob.bin').then(r => r.arrayBuffer())}],
  };
  const out = {};
  for (const [name, [n, fns]] of Object.entries(sets)) {
    const times = {};
    for (const [k, fn] of Object.entries(fns)) { await timeBatch(n, fn); times[k] = []; }  // warm up
    for (let round = 0; round < 9; round++)
      for (const [k, fn] of Object.entries(fns)) times[k].push(await timeBatch(n, fn));
    out[name] = {invoke_ms: median(times.invoke), fetch_ms: median(times.fetch), get_ms: median(times.get)};
  }
  await fw.invoke('report', out);
}
if (location.hash === '#storage') window.addEventListener('load', () => window.__fw.invoke('report', {stored: localStorage.getItem('tv.e2e')}));
if (location.hash === '#bench') window.addEventListener('load', () => bench().catch(e => fw_fail(e)));
function fw_fail(e) { window.__fw.invoke('report', {error: String(e)}); }
</script></body></html>)HTML";

// Owns the memory an AssetTable points into. Offsets in `entries` count from the start of `blob`,
// and each entry's path points at the string with the same index in `paths`, so the three must
// stay alive and unchanged while the table is in use.
struct Table {
  std::string blob;
  std::vector<std::string> paths;
  std::vector<fw::AssetEntry> entries;
};

std::string brotli(const std::string& raw, int quality) {
  // `size` goes in as the room available and comes back as the length written, which is why the
  // buffer is cut to it afterwards.
  size_t size = BrotliEncoderMaxCompressedSize(raw.size()) + 64;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                             reinterpret_cast<const uint8_t*>(raw.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    std::abort();
  out.resize(size);
  return out;
}

// Incompressible, so serving it as an asset costs the baseline no real decoding.
std::string noise(size_t n) {
  std::string s(n, '\0');
  std::uint32_t x = 2463534242u;
  for (size_t i = 0; i < n; ++i) {
    // A xorshift step: it can't reach zero from a nonzero start, so the bytes never get stuck, and
    // the fixed start makes them the same on each run.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

// The period 251 is prime, so the pattern doesn't line up with power-of-two chunks: byte 256 is 5,
// not 0, and a lost 256-byte chunk shows.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

const Table& table() {
  // Built on first use and never freed, since the AssetTable made in main() keeps raw pointers
  // into it.
  static Table* t = [] {
    auto* t = new Table;
    // Sorted by path, as the lookup expects.
    std::vector<std::pair<std::string, std::string>> files = {
        {"/blob.bin", noise(1 << 20)},
        {"/index.html", kPage},
        {"/small.json", R"({"ok":true,"n":1})"},
    };
    t->paths.reserve(files.size());
    for (auto& [path, raw] : files) {
      std::string packed = brotli(raw, path == "/blob.bin" ? 1 : 9);
      t->paths.push_back(path);
      t->entries.push_back({nullptr, t->blob.size(), packed.size(), raw.size()});
      t->blob += packed;
    }
    // Set only once `paths` is complete: short strings usually hold their characters inside the
    // object, so a vector that grew would leave earlier pointers dangling.
    for (size_t i = 0; i < files.size(); ++i) t->entries[i].path = t->paths[i].c_str();
    return t;
  }();
  return *t;
}

// Returns true for a command it has taken, even when it rejects it, and false for a name it
// doesn't know. The responder may be moved into a task, which can then answer after this function
// has returned.
bool handle(fw::Invoke& call) {
  const auto& c = call.command;
  if (c == "echo") {
    call.responder.resolve({{"args", call.body.raw ? fw::json("raw") : call.body.value},
                            {"headers", call.headers},
                            {"window", call.window},
                            {"local", call.local}});
    return true;
  }
  if (c == "small") {
    call.responder.resolve({{"ok", true}, {"n", 1}});
    return true;
  }
  if (c == "bytes") {
    size_t n = call.body.value.value("n", 0u);
    if (n > (64u << 20)) {
      call.responder.reject("too many bytes");
      return true;
    }
    // Made once, so the benchmark times the transport, not the filling.
    static const std::string kMiB = pattern(1 << 20);
    call.responder.resolve_bytes(n == kMiB.size() ? kMiB : pattern(n));
    return true;
  }
  if (c == "rows") {
    // Larger requests are cut to 1,048,576 rows instead of rejected. Row 1 has f 0.125, i 1 and t
    // false; its string holds a non-ASCII character, a quote, a backslash and a newline, so it
    // exercises escaping.
    size_t n = std::min<size_t>(call.body.value.value("n", 0u), 1u << 20);
    fw::json rows = fw::json::array();
    for (size_t i = 0; i < n; ++i)
      rows.push_back({{"f", i / 8.0}, {"i", i}, {"s", "語" + std::to_string(i) + "\"\\\n"}, {"t", i % 3 == 0},
                      {"z", nullptr}});
    call.responder.resolve(std::move(rows));
    return true;
  }
  if (c == "upload") {
    if (!call.body.raw) {
      call.responder.reject("not raw");
      return true;
    }
    std::uint32_t sum = 0;
    for (unsigned char ch : call.body.bytes) sum += ch;
    call.responder.resolve({{"size", call.body.bytes.size()}, {"sum", sum}});
    return true;
  }
  if (c == "later") {
    int ms = call.body.value.value("ms", 0);
    // A sleeping task holds one pool worker, so calls beyond the number of workers wait their turn
    // before their own delay begins.
    call.app.spawn([r = std::move(call.responder), ms]() mutable {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      r.resolve(ms);
    });
    return true;
  }
  if (c == "emit_later") {
    auto app = call.app;
    std::string event = call.body.value.value("event", "probe");
    // The copied handle and event name let the task outlive `call`. Events 0, 1 and 2 are emitted
    // before the answer is given.
    call.app.spawn([app, event, r = std::move(call.responder)]() mutable {
      for (int i = 0; i < 3; ++i) app.emit(event, i);
      r.resolve(nullptr);
    });
    return true;
  }
  if (c == "boom") throw std::runtime_error("probe failure");
  if (c == "report") {
    std::printf("%s\n", call.body.value.dump().c_str());
    // Without the flush, a reader on a pipe could wait for the line until the buffer is written
    // out.
    std::fflush(stdout);
    call.responder.resolve(nullptr);
    call.app.exit(0);
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string page = "index.html";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--bench") == 0) page = "index.html#bench";
    if (std::strcmp(argv[i], "--report-storage") == 0) page = "index.html#storage";
  }

  fw::Context ctx;
  ctx.config.product_name = "Probe";
  ctx.config.version = "0.0.1";
  ctx.config.identifier = "com.example.fwprobe";
  fw::WindowConfig main;
  main.label = "main";
  main.title = "Probe";
  main.url = page;
  main.width = 800;
  main.height = 600;
  ctx.config.windows.push_back(main);
  const Table& t = table();
  ctx.assets = fw::AssetTable(reinterpret_cast<const unsigned char*>(t.blob.data()), t.entries.data(),
                              t.entries.size());
  std::vector<std::string> allowed = fw::bridge_commands();
  allowed.push_back("plugin:process|restart");
  // The update test points the updater at its loopback server and its own key.
  const char* update_url = std::getenv("FW_PROBE_UPDATER_URL");
  const char* update_key = std::getenv("FW_PROBE_UPDATER_PUBKEY");
  // Both variables are needed: with just one, the updater gets no settings and its commands stay
  // off the list.
  if (update_url && update_key) {
    ctx.config.plugins["updater"] = {{"endpoints", fw::json::array({update_url})}, {"pubkey", update_key}};
    allowed.push_back("plugin:updater|check");
    allowed.push_back("plugin:updater|download_and_install");
  }
  // Application commands such as `echo` need no entry, as local pages may call them without asking
  // the authority.
  ctx.authority = fw::allow_list(allowed, {"main"});
  fw::Builder b;
  b.plugin(std::make_unique<fw::plugins::Updater>());
  b.plugin(std::make_unique<fw::plugins::Process>());
  b.invoke_handler(handle);
  // Closing the main window only hides it, so the same window can be shown again by the Reopen
  // event below.
  b.on_window_event([](fw::Window& w, fw::WindowEvent& e) {
    if (e.kind == fw::WindowEvent::Kind::CloseRequested && w.label() == "main") {
      e.prevent_close();
      w.hide();
    }
  });
  auto app = b.build(std::move(ctx));
  if (!app) {
    std::fprintf(stderr, "probe: %s\n", app.error().c_str());
    return 1;
  }
  auto code = app->run([](fw::AppHandle& a, fw::RunEvent& e) {
    if (e.kind == fw::RunEvent::Kind::Reopen)
      if (auto w = a.window("main")) w->show();
  });
  if (!code) {
    std::fprintf(stderr, "probe: %s\n", code.error().c_str());
    return 1;
  }
  return *code;
}
