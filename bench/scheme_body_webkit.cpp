// How fast a large answer reaches a page of a custom scheme in WebKitGTK, and
// what on the handler's side changes it: one request, the same body as N
// parts fetched at once, read as text or as bytes plus a TextDecoder, handed
// over as memory or as a pipe, packed as the bridge packs large answers, and,
// beside them, the same text passed to the page as one script argument.
//
//     xvfb-run -a build/bench/scheme_body_webkit [megabytes | a JSON file]
#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gtk/deflate.hpp"

namespace {

// Filled in main before the loop starts and not changed afterwards. The static GBytes and the pipe
// writer threads point straight into it, so changing it during a request would corrupt answers.
std::string g_body;
// Lent to the packed answers without a copy, so it has to stay unchanged as well.
std::string g_packed;

// As the bridge packs a large answer: raw deflate in pieces made at once.
std::string pack(const std::string& in, unsigned pieces) {
  // Sized before the threads start. Each thread writes its own slot only, so no lock is needed,
  // and the pieces are joined in input order whichever thread ends first.
  std::vector<std::string> out(pieces);
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < pieces; ++i)
    threads.emplace_back([&, i] {
      // The last piece also takes the remainder: 10 bytes in 4 pieces are cut as 2, 2, 2 and 4.
      std::size_t from = in.size() / pieces * i, to = i + 1 == pieces ? in.size() : in.size() / pieces * (i + 1);
      // The flag is true for the last piece alone, as the page inflates the joined pieces as one
      // deflate stream.
      out[i] = fw::gtk::deflate_piece(std::string_view(in).substr(from, to - from), i + 1 == pieces);
    });
  for (auto& t : threads) t.join();
  std::string all;
  for (auto& o : out) all += o;
  return all;
}

// A memory stream that notes when WebKit reads it: how many reads, and the
// time from the first to the last.
struct Span {
  // Both times are monotonic microseconds.
  gint64 first = 0, last = 0;
  long reads = 0;
  gsize biggest = 0;
};
// One entry per request answered from memory through a TimedStream. Streams keep an index and not
// a pointer, because push_back may move the entries.
std::vector<Span> g_spans;

// The parent instance has to be the first member, so that one pointer serves as both GInputStream
// and TimedStream. The class struct below follows the same rule.
struct TimedStream {
  GMemoryInputStream parent;
  int span;
};
struct TimedStreamClass {
  GMemoryInputStreamClass parent;
};
// Generates timed_stream_get_type and timed_stream_parent_class, and expects the functions
// timed_stream_init and timed_stream_class_init under exactly these names.
G_DEFINE_TYPE(TimedStream, timed_stream, G_TYPE_MEMORY_INPUT_STREAM)

gssize timed_read(GInputStream* s, void* buf, gsize count, GCancellable* c, GError** e) {
  Span& sp = g_spans[reinterpret_cast<TimedStream*>(s)->span];
  gint64 now = g_get_monotonic_time();
  // The counter is zero only on the first read, so the start time is set once while the end time
  // moves with each read.
  if (!sp.reads++) sp.first = now;
  sp.last = now;
  // Records how much the reader asked for, not how much it got.
  sp.biggest = std::max(sp.biggest, count);
  return G_INPUT_STREAM_CLASS(timed_stream_parent_class)->read_fn(s, buf, count, c, e);
}
// Overrides only read_fn; timed_read passes the work on to the memory stream's own version.
void timed_stream_class_init(TimedStreamClass* k) { G_INPUT_STREAM_CLASS(k)->read_fn = timed_read; }
void timed_stream_init(TimedStream*) {}
WebKitWebView* g_view = nullptr;
// Milliseconds of each script-argument push, sorted in place once the last one is done.
std::vector<double> g_push;
int g_push_left = 0;
// An index into the page's list of cases; a negative value runs them all.
int g_only = -1;
gint64 g_push_start = 0;

// A body like the snapshot's: compact JSON, mostly Japanese and Chinese text.
std::string make_body(std::size_t bytes) {
  // The size is checked before each entry is added, so the body ends up slightly larger than asked
  // for.
  std::string out = "{\"words\":[";
  for (std::size_t i = 0; out.size() < bytes; ++i) {
    if (i) out += ',';
    out += "{\"id\":\"w" + std::to_string(i) + "\",\"surface\":\"食べ物" + std::to_string(i % 97) +
           "\",\"reading\":\"たべもの\",\"meaning\":\"食物；吃的東西\",\"level\":" + std::to_string(i % 5) +
           ",\"tags\":[\"名詞\",\"日常\"],\"note\":\"\"}";
  }
  out += "]}";
  return out;
}

// The caller keeps its own reference to the stream and must drop it. The headers are not released
// here because the response takes them over.
void finish(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size, const char* type) {
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, size);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(resp, headers);
  webkit_uri_scheme_request_finish_with_response(request, resp);
  g_object_unref(resp);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (std::strcmp(path, "/") == 0 || std::strcmp(path, "/index.html") == 0) {
    // Static, so the stream can borrow it without a free function; sizeof less one leaves out the
    // terminating zero.
    static const char kPage[] = "<!doctype html><title>probe</title>";
    GInputStream* s = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
    finish(request, s, sizeof kPage - 1, "text/html");
    g_object_unref(s);
    return;
  }
  // /body/<mode>/<part>/<of>
  char mode[16] = {};
  // These defaults mean the whole body, and they also keep the division by `of` below valid when
  // the path does not match.
  int part = 0, of = 1;
  std::sscanf(path, "/body/%15[a-z]/%d/%d", mode, &part, &of);
  // Parts cut between characters, so each decodes by itself.
  auto cut = [](std::size_t at) {
    while (at < g_body.size() && (static_cast<unsigned char>(g_body[at]) & 0xC0) == 0x80) ++at;
    // Rounding the step up can carry an offset past the end, so it is clamped to the size.
    return std::min(at, g_body.size());
  };
  // Rounded up so that `of` parts cover everything: 10 ASCII bytes in 4 parts give a step of 3 and
  // parts of 3, 3, 3 and 1. A part's end and the next part's start come from the same cut, so no
  // byte is lost or sent twice.
  std::size_t step = (g_body.size() + of - 1) / of;
  std::size_t from = cut(step * part);
  std::size_t len = cut(step * (part + 1)) - from;
  if (std::strcmp(mode, "pipe") == 0) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    // A pipe holds little, and write blocks when it is full. Writing here on the main thread would
    // stall before the reading end had even been handed to WebKit.
    std::thread([fd = fds[1], from, len] {
      std::size_t done = 0;
      while (done < len) {
        // write may accept fewer bytes than offered, so the loop goes on from where it stopped.
        ssize_t n = write(fd, g_body.data() + from + done, len - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      // Closing the writing end is what lets the reader see the end of the stream.
      close(fd);
    }).detach();
    // TRUE makes the stream close the reading end itself.
    GInputStream* s = g_unix_input_stream_new(fds[0], TRUE);
    finish(request, s, static_cast<gint64>(len), "application/json");
    g_object_unref(s);
    return;
  }
  // The part numbers are not used here: the packed body goes out whole, which is why its case in
  // the page asks for one part.
  if (std::strcmp(mode, "packed") == 0) {
    GInputStream* s = g_memory_input_stream_new_from_data(g_packed.data(), g_packed.size(), nullptr);
    finish(request, s, static_cast<gint64>(g_packed.size()), "application/json");
    g_object_unref(s);
    return;
  }
  // No copy is made, so the timings hold only the hand-over.
  GBytes* bytes = g_bytes_new_static(g_body.data() + from, len);
  GInputStream* s = G_INPUT_STREAM(g_object_new(timed_stream_get_type(), nullptr));
  g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(s), bytes);
  // The size before push_back is the index of the entry added next. Both steps must come before
  // finish, which lets WebKit start reading.
  reinterpret_cast<TimedStream*>(s)->span = static_cast<int>(g_spans.size());
  g_spans.push_back({});
  finish(request, s, static_cast<gint64>(len), "application/json");
  g_object_unref(s);
  g_bytes_unref(bytes);
}

// Used for the page's rounds and for the pushes. Being odd, it gives a true middle value, index 3
// of the sorted seven.
constexpr int kRuns = 7;

// Each case alternates with the others, run after run; the page's clock ticks
// in whole milliseconds, which the figures dwarf.
const char kProbe[] = R"JS(
const cases = [['one request, text', 'mem', 1, 'text'], ['one request, bytes + TextDecoder', 'mem', 1, 'bytes'],
               ['4 parts at once', 'mem', 4, 'text'], ['8 parts at once', 'mem', 8, 'text'],
               ['32 parts at once', 'mem', 32, 'text'], ['one request, pipe stream', 'pipe', 1, 'text'],
               ['packed as the bridge does, inflated by DecompressionStream', 'packed', 1, 'packed']];
const read = async (mode, of, how) => {
  const parts = await Promise.all(Array.from({length: of}, async (_, i) => {
    const res = await fetch(`app://localhost/body/${mode}/${i}/${of}`);
    if (how === 'packed') return new Response(res.body.pipeThrough(new DecompressionStream('deflate-raw'))).text();
    return how === 'text' ? res.text() : new TextDecoder().decode(await res.arrayBuffer());
  }));
  return parts.length === 1 ? parts[0] : parts.join('');
};
if (only >= 0) cases.splice(0, cases.length, cases[only]);
const times = cases.map(() => []);
let chars = 0, parse = [], local = [];
for (let r = 0; r < runs; ++r) {
  for (let c = 0; c < cases.length; ++c) {
    const t0 = performance.now();
    const text = await read(cases[c][1], cases[c][2], cases[c][3]);
    times[c].push(performance.now() - t0);
    if (chars && text.length !== chars) throw new Error('length ' + text.length);
    chars = text.length;
    if (c === 0) {
      const t1 = performance.now();
      JSON.parse(text);
      parse.push(performance.now() - t1);
      const t2 = performance.now();
      await new Response(text).text();
      local.push(performance.now() - t2);
    }
  }
}
const med = (a) => a.slice().sort((x, y) => x - y)[a.length >> 1];
return JSON.stringify({chars, cases: cases.map((c, i) => [c[0], med(times[i])]), parse: med(parse), local: med(local)});
)JS";

// Declared ahead because pushed and push_once call each other.
void push_once();

// CPU seconds of this process and of WebKit's helpers it started.
void cpu_report() {
  long tick = sysconf(_SC_CLK_TCK);
  GDir* dir = g_dir_open("/proc", 0, nullptr);
  while (const char* name = g_dir_read_name(dir)) {
    // Entries of /proc that are not processes have names that give 0 here and are skipped.
    int pid = std::atoi(name);
    if (pid <= 0) continue;
    gchar* text = nullptr;
    // A process may end between the listing and this read, so a failure just moves on to the next
    // one.
    if (!g_file_get_contents((std::string("/proc/") + name + "/stat").c_str(), &text, nullptr, nullptr)) continue;
    // The process name stands in parentheses and may itself hold spaces or a closing one, so the
    // fields are counted from the last.
    const char* close = std::strrchr(text, ')');
    char comm[64] = {};
    std::sscanf(std::strchr(text, '(') + 1, "%63[^)]", comm);
    int ppid = 0;
    unsigned long ut = 0, st = 0;
    // Starts at the state letter, keeps the parent's id, then skips nine fields to reach the user
    // and system time, both in clock ticks.
    std::sscanf(close + 2, "%*c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &ppid, &ut, &st);
    // Matches this process and its direct children. The times run from each process's start, so
    // they include the probe and not only the pushes.
    if (pid == getpid() || ppid == getpid())
      std::printf("  cpu %-16s %.2f s\n", comm, double(ut + st) / tick);
    g_free(text);
  }
  g_dir_close(dir);
}

void pushed(GObject* src, GAsyncResult* res, gpointer) {
  GError* err = nullptr;
  JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err);
  if (!v) {
    std::fprintf(stderr, "push failed: %s\n", err->message);
    std::exit(1);
  }
  g_object_unref(v);
  g_push.push_back((g_get_monotonic_time() - g_push_start) / 1000.0);
  // The next push starts only when the former has been answered, so two never overlap.
  if (--g_push_left > 0) return push_once();
  std::sort(g_push.begin(), g_push.end());
  cpu_report();
  std::printf("  the same text as one script argument (call until the page holds it): %.0f ms\n",
              g_push[g_push.size() / 2]);
  // Ends gtk_main, and with it the program, after the last push.
  gtk_main_quit();
}

void push_once() {
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  // The copy is made before the clock starts and is owned by the variant. It is taken as a C
  // string, so it would end at a zero byte in the body.
  g_variant_dict_insert_value(&dict, "s", g_variant_new_take_string(g_strdup(g_body.c_str())));
  g_push_start = g_get_monotonic_time();
  // The dictionary's key becomes the script's variable s. Storing it on window keeps the text
  // alive in the page.
  webkit_web_view_call_async_javascript_function(g_view, "window.__held = s; return s.length;", -1,
                                                 g_variant_dict_end(&dict), nullptr, nullptr, nullptr, pushed,
                                                 nullptr);
}

// Runs once the page's probe has resolved with its JSON summary. It prints that and the read
// statistics, then starts the chain of pushes.
void probed(GObject* src, GAsyncResult* res, gpointer) {
  GError* err = nullptr;
  JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err);
  if (!v) {
    std::fprintf(stderr, "probe failed: %s\n", err->message);
    std::exit(1);
  }
  char* json = jsc_value_to_string(v);
  std::printf("webkit %u.%u.%u, %.1f MB UTF-8 body, medians of %d alternating runs:\n%s\n",
              webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version(),
              g_body.size() / 1e6, kRuns, json);
  g_free(json);
  g_object_unref(v);
  // The requests for the whole body as memory: how WebKit read them.
  std::vector<double> spread;
  long reads = 0;
  gsize biggest = 0;
  // The highest read count is taken to mark the requests for the whole body; streams read fewer
  // times, such as small parts, are left out of the spread.
  for (const Span& sp : g_spans) reads = std::max(reads, sp.reads);
  for (const Span& sp : g_spans)
    if (sp.reads == reads) spread.push_back((sp.last - sp.first) / 1000.0), biggest = sp.biggest;
  std::sort(spread.begin(), spread.end());
  if (!spread.empty())
    std::printf("  one request: %ld reads of at most %zu bytes, first to last read %.0f ms (median); the rest is "
                "the page's side\n",
                reads, biggest, spread[spread.size() / 2]);
  // The pushes begin only after the probe has ended, so the two do not disturb each other's
  // timings.
  g_push_left = kRuns;
  push_once();
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  // The first argument is read as a number here and tried as a file name below; a readable file
  // wins over the number.
  double mb = argc > 1 ? std::atof(argv[1]) : 44.7;
  if (argc > 2) g_only = std::atoi(argv[2]);
  gchar* file = nullptr;
  gsize file_size = 0;
  if (argc > 1 && g_file_get_contents(argv[1], &file, &file_size, nullptr)) {
    g_body.assign(file, file_size);
    g_free(file);
  } else {
    // Megabytes are decimal here: the default of 44.7 asks for 44,700,000 bytes.
    g_body = make_body(static_cast<std::size_t>(mb * 1e6));
  }
  gint64 t0 = g_get_monotonic_time();
  // Done before the page loads, because serve hands out g_packed as it stands.
  g_packed = pack(g_body, 8);
  std::printf("packed on 8 threads: %.1f MB in %.0f ms\n", g_packed.size() / 1e6, (g_get_monotonic_time() - t0) / 1000.0);
  WebKitWebContext* ctx = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(ctx, "app", serve, nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, nullptr));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_view));
  g_signal_connect(g_view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent ev, gpointer) {
                     if (ev != WEBKIT_LOAD_FINISHED) return;
                     GVariantDict dict;
                     g_variant_dict_init(&dict, nullptr);
                     // Both keys become variables of the probe script, which loops up to `runs`
                     // and narrows its cases when `only` is not negative.
                     g_variant_dict_insert(&dict, "runs", "i", kRuns);
                     g_variant_dict_insert(&dict, "only", "i", g_only);
                     webkit_web_view_call_async_javascript_function(v, kProbe, -1, g_variant_dict_end(&dict),
                                                                    nullptr, nullptr, nullptr, probed, nullptr);
                   }),
                   nullptr);
  webkit_web_view_load_uri(g_view, "app://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
