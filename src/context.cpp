#include "context.hpp"

#include "acl.hpp"
#include "fw/paths.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#ifndef TAVELO_UPDATER_ENDPOINT
#error "TAVELO_UPDATER_ENDPOINT comes from the build settings"
#endif
#ifndef TAVELO_UPDATER_PUBKEY
#error "TAVELO_UPDATER_PUBKEY comes from the build settings"
#endif

namespace tavelo {
namespace {

constexpr const char* kVersion = "1.0.2";

bool is_semver(const std::string& v) {
  int parts = 0;
  size_t i = 0;
  while (i < v.size() && parts < 3) {
    size_t start = i;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
    if (i == start) return false;
    ++parts;
    if (parts < 3) {
      if (i >= v.size() || v[i] != '.') return false;
      ++i;
    }
  }
  return parts == 3 && (i == v.size() || v[i] == '-' || v[i] == '+');
}

fw::WindowConfig main_window() {
  fw::WindowConfig w;
  w.label = "main";
  w.url = "index.html";
  w.title = "Tavelo";
  w.width = 1320;
  w.height = 840;
  w.min_width = 1120;
  w.min_height = 680;
  w.create_at_start = true;
  w.title_bar = fw::TitleBarStyle::Overlay;
  w.hidden_title = true;
  // The sidebar's strip draws the buttons: they follow the page's own theme
  // and zoom, which the desktop's title-bar buttons would not.
  w.page_window_buttons = true;
  w.center = false;
  w.drag_drop = true;
  w.zoom_hotkeys = false;
  return w;
}

}  // namespace

fw::Icon window_icon() {
  // A cream rounded square with a blue brush-stroke sound wave across it.
  constexpr int kSize = 32;
  fw::Icon icon{kSize, kSize, std::vector<std::uint8_t>(kSize * kSize * 4, 0)};
  const double radius = 7.0, lo = 1.0, hi = kSize - 1.0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      double px = x + 0.5, py = y + 0.5;
      double cx = std::clamp(px, lo + radius, hi - radius);
      double cy = std::clamp(py, lo + radius, hi - radius);
      double d = std::hypot(px - cx, py - cy);
      double cover = std::clamp(radius + 0.5 - d, 0.0, 1.0);
      if (cover <= 0) continue;
      double r = 250, g = 241, b = 222;  // cream
      // The wave: a sine whose swing grows toward the middle, drawn thicker there.
      double t = (px - 4.0) / 24.0;
      if (t >= 0 && t <= 1) {
        double swing = 7.5 * std::sin(t * M_PI);
        double wave = 16.0 + swing * std::sin(t * 4.0 * M_PI);
        double half = 1.0 + 1.2 * std::sin(t * M_PI);
        double ink = std::clamp(half + 0.5 - std::fabs(py - wave), 0.0, 1.0);
        r += (37 - r) * ink;
        g += (99 - g) * ink;
        b += (235 - b) * ink;
      }
      auto* p = &icon.rgba[(y * kSize + x) * 4];
      p[0] = static_cast<std::uint8_t>(std::lround(r));
      p[1] = static_cast<std::uint8_t>(std::lround(g));
      p[2] = static_cast<std::uint8_t>(std::lround(b));
      p[3] = static_cast<std::uint8_t>(std::lround(255 * cover));
    }
  }
  return icon;
}

fw::Context build_context(fw::AssetTable assets) {
  fw::Context ctx;
  fw::Config& c = ctx.config;
  c.product_name = "Tavelo";
  c.version = kVersion;
  if (!is_semver(c.version)) throw std::runtime_error("invalid version " + c.version);
  c.identifier = "com.oskerra.tavelo";
  c.windows.push_back(main_window());
  c.frontend_dist = "../dist";
  c.dev_url = "http://localhost:1420/";
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon.ico"};
  c.plugins = fw::json::object();
  // Tests and local set-ups point the manifest at this machine, by the same
  // rule as every other service address.
  c.plugins["updater"] = {{"endpoints", fw::json::array({fw::loopback_override("TAVELO_UPDATER_URL",
                                                                               TAVELO_UPDATER_ENDPOINT)})},
                          {"pubkey", TAVELO_UPDATER_PUBKEY}};
  c.csp = std::nullopt;

  ctx.package.name = "Tavelo";
  ctx.package.version = kVersion;
  ctx.package.authors = "";
  ctx.package.description = "Tavelo: Japanese conversation and practice for macOS";
  ctx.package.package_name = "tavelo";

  // The windows' access table is filled in with the permissions; until then
  // the framework's own default applies.
  ctx.authority = acl::authority();
  ctx.assets = assets;
  ctx.default_window_icon = window_icon();
  ctx.app_icon = std::nullopt;
  return ctx;
}

}  // namespace tavelo
