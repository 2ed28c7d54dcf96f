/*
 * Converts window geometries to and from JSON and keeps them between runs in a file in the app's
 * config folder. The file is read lazily: the first restore or save that gets that far loads it
 * once into saved_, provided init has supplied the core. While the program runs, record collects
 * geometries in seen_. On the Exit event, save lays seen_ over saved_ and replaces the file
 * through a temporary one. Labels on the deny list are left out of restore, record and save alike.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "fw/app.hpp"
#include "fw/plugin.hpp"

namespace fw {
namespace {

// A size or position no desktop would give; such entries are skipped.
constexpr int kLimit = 1 << 20;

// Accepts JSON integers only, so 800.0 is refused although it is whole. The range is checked in 64
// bits, before the cast to int could cut a large value short.
std::optional<int> int_field(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number_integer()) return std::nullopt;
  auto v = it->get<std::int64_t>();
  if (v < -kLimit || v > kLimit) return std::nullopt;
  return static_cast<int>(v);
}

bool bool_field(const json& o, const char* key, bool fallback) {
  auto it = o.find(key);
  return it != o.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

}  // namespace

WindowStates parse_window_states(std::string_view text) {
  WindowStates out;
  // The last argument turns off exceptions: broken text yields a discarded value, which is not an
  // object, so the result is an empty map.
  json doc = json::parse(text, nullptr, false);
  if (!doc.is_object()) return out;
  for (const auto& [label, v] : doc.items()) {
    if (!v.is_object()) continue;
    auto w = int_field(v, "width"), h = int_field(v, "height");
    if (!w || !h || *w <= 0 || *h <= 0) continue;
    WindowGeometry g;
    g.width = *w;
    g.height = *h;
    g.x = int_field(v, "x");
    g.y = int_field(v, "y");
    // A position counts only as a pair: an entry with x = 10 and no y keeps its size but gets no
    // position.
    if (!g.x || !g.y) g.x = g.y = std::nullopt;
    g.maximized = bool_field(v, "maximized", false);
    g.visible = bool_field(v, "visible", true);
    g.decorated = bool_field(v, "decorated", true);
    g.fullscreen = bool_field(v, "fullscreen", false);
    out[label] = g;
  }
  return out;
}

json window_states_json(const WindowStates& states) {
  json doc = json::object();
  for (const auto& [label, g] : states) {
    json o = {{"width", g.width},         {"height", g.height},       {"maximized", g.maximized},
              {"visible", g.visible},     {"decorated", g.decorated}, {"fullscreen", g.fullscreen}};
    if (g.x && g.y) {
      o["x"] = *g.x;
      o["y"] = *g.y;
    }
    doc[label] = o;
  }
  return doc;
}

namespace plugins {

std::optional<std::string> WindowState::init(AppHandle& app, const json&) {
  core_ = app.core();
  return std::nullopt;
}

void WindowState::load() const {
  if (loaded_) return;
  auto core = core_.lock();
  if (!core) return;
  // Set before the file is touched, so a missing folder or file is not tried again on every call.
  // When the core is gone the flag stays false.
  loaded_ = true;
  auto dir = AppHandle(core).app_config_dir();
  if (!dir) {
    // No config folder: windows simply start with their defaults.
    std::fprintf(stderr, "fw: window state is not kept: %s\n", dir.error().c_str());
    return;
  }
  file_ = *dir / kFileName;
  std::ifstream in(*file_, std::ios::binary);
  // file_ is already set here, so on a first run save can still create the file.
  if (!in) return;
  std::stringstream ss;
  ss << in.rdbuf();
  saved_ = parse_window_states(ss.str());
}

void WindowState::on_run_event(AppHandle&, RunEvent& event) {
  if (event.kind != RunEvent::Kind::Exit) return;
  if (auto r = save(); !r) std::fprintf(stderr, "fw: could not save the window state: %s\n", r.error().c_str());
}

bool WindowState::records(const std::string& label) const {
  return std::find(deny_.begin(), deny_.end(), label) == deny_.end();
}

std::optional<WindowGeometry> WindowState::restore(const std::string& label, bool visible_by_config) const {
  if (!records(label)) return std::nullopt;
  load();
  auto it = saved_.find(label);
  if (it == saved_.end()) return std::nullopt;
  WindowGeometry g = it->second;
  // A window hidden when the program ended must not come back hidden: with
  // nothing on screen there would be no way to reach it but the tray.
  g.visible = g.visible || visible_by_config;
  return g;
}

void WindowState::record(const std::string& label, const WindowGeometry& geometry) {
  if (!records(label) || geometry.width <= 0 || geometry.height <= 0) return;
  seen_[label] = geometry;
}

Result<void> WindowState::save() const {
  if (seen_.empty()) return {};
  // Without this, a run that never called restore would overwrite the file and lose the entries of
  // windows it did not open.
  load();
  if (!file_) return error("no config folder");
  WindowStates all;
  for (const auto& [label, g] : saved_)
    if (records(label)) all[label] = g;
  for (const auto& [label, g] : seen_) all[label] = g;
  if (auto r = ensure_private_dir(file_->parent_path()); !r) return r;
  auto tmp = *file_;
  tmp += ".tmp";
  {
    // Owner-only like everything else in the config folder; a stale temp file
    // (or a link planted in its place) is removed, not written through.
    ::unlink(tmp.c_str());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    std::string text = window_states_json(all).dump(2) + '\n';
    bool ok = fd >= 0;
    // write may take only part of the text, so done moves on by what was accepted. An interrupted
    // call is repeated; a return of zero counts as failure.
    for (size_t done = 0; ok && done < text.size();) {
      ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) done += static_cast<size_t>(n);
    }
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    if (!ok) {
      ::unlink(tmp.c_str());
      return error("could not write " + tmp.string());
    }
  }
  std::error_code ec;
  // The temporary file is in the same folder, so the rename swaps the files in one step and a
  // failed write leaves the old states in place.
  std::filesystem::rename(tmp, *file_, ec);
  if (ec) return error("could not replace " + file_->string() + ": " + ec.message());
  return {};
}

}  // namespace plugins
}  // namespace fw
