/*
 * Decides whether a version is below the minimum named by a downloaded manifest. app_version_check
 * builds the address, calls the supplied fetcher and gives the result to check, which turns both
 * version texts into number lists and compares them. Trouble on the way travels as an empty
 * optional, which check answers with outdated = false. Nothing is kept between calls.
 */
#include "min_version.hpp"

#include <algorithm>

#include "http.hpp"
#include "service_base.hpp"

namespace min_version {
namespace {

// The API server the account module talks to.
constexpr std::string_view kApiAddress = "https://api.oskerra.com";
constexpr std::string_view kManifestPath = "/tavelo/updates/latest.json";

bool unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// The code point at the front of `s` and its length in bytes; a byte that
// starts no valid sequence counts as itself (and is never white space).
std::pair<char32_t, size_t> first_code_point(std::string_view s) {
  // Through unsigned char, since a plain char may be signed and bytes from 0x80 up would then
  // compare as negative.
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  // The lead byte's high bits give the length; 0 marks a continuation byte or an impossible lead.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || n > s.size()) return {0xfffd, 1};
  // Keeps the lead byte's payload bits; each later byte adds six. E3 80 80 gives 3, then 0xc0,
  // then 0x3000, the ideographic space.
  char32_t v = n == 1 ? c : c & (0x7f >> n);
  for (size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xc0) != 0x80) return {0xfffd, 1};
    v = (v << 6) | (b(i) & 0x3f);
  }
  return {v, n};
}

// Returns a view into the caller's text, so that text must outlive the result.
std::string_view trim(std::string_view s) {
  while (!s.empty()) {
    auto [c, n] = first_code_point(s);
    if (!unicode_space(c)) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    // Finds the last character by stepping back over at most three continuation bytes, the longest
    // tail UTF-8 allows.
    size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xc0) == 0x80) --start;
    auto [c, n] = first_code_point(s.substr(start));
    // The decoded length must end exactly at the end of the text; otherwise the last byte is a
    // stray one and trimming stops.
    if (start + n != s.size() || !unicode_space(c)) break;
    s.remove_suffix(n);
  }
  return s;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const VersionCheck& v) {
  j = nlohmann::ordered_json{{"current", v.current},
                             {"required", v.required ? nlohmann::ordered_json(*v.required) : nullptr},
                             {"outdated", v.outdated}};
}

std::optional<std::vector<std::uint64_t>> parts(std::string_view version) {
  std::string_view s = trim(version);
  while (s.starts_with('v')) s.remove_prefix(1);
  // With no suffix, find_first_of gives npos and substr keeps everything.
  s = s.substr(0, s.find_first_of("-+"));
  std::vector<std::uint64_t> out;
  while (true) {
    size_t dot = s.find('.');
    std::string_view piece = s.substr(0, dot);
    // Rejects an empty text as well as "1..2" and "1.".
    if (piece.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : piece) {
      if (c < '0' || c > '9') return std::nullopt;
      auto d = static_cast<std::uint64_t>(c - '0');
      // Tests before multiplying, so v * 10 + d cannot wrap: with d = 5 the largest v let through
      // gives exactly UINT64_MAX.
      if (v > (UINT64_MAX - d) / 10) return std::nullopt;
      v = v * 10 + d;
    }
    out.push_back(v);
    if (dot == std::string_view::npos) return out;
    s.remove_prefix(dot + 1);
  }
}

VersionCheck check(std::string_view current, const std::optional<nlohmann::json>& manifest) {
  VersionCheck out{std::string(current), std::nullopt, false};
  if (!manifest || !manifest->is_object()) return out;
  auto min = manifest->find("minVersion");
  if (min == manifest->end() || !min->is_object()) return out;
  auto macos = min->find("macos");
  if (macos == min->end() || !macos->is_string()) return out;
  // Set before parsing, so an unreadable minimum is still reported, with outdated left false.
  out.required = macos->get<std::string>();
  auto have = parts(current), need = parts(*out.required);
  if (!have || !need) return out;
  // Pads the shorter list with zeros; otherwise "1.2" would rank below "1.2.0", because a vector
  // that is a prefix of another compares as less.
  size_t n = std::max(have->size(), need->size());
  have->resize(n, 0);
  need->resize(n, 0);
  out.outdated = *have < *need;  // element by element, as numbers
  return out;
}

std::string manifest_url() { return tavelo::service_base("TAVELO_API_URL", kApiAddress) + std::string(kManifestPath); }

std::optional<nlohmann::json> fetch_manifest(const std::string& url, std::chrono::milliseconds limit) {
  http::Raw raw = http::perform(http::get(http::client(), url).time_limit(limit));
  // The shared client follows no redirects, so a 3xx lands here as a failure.
  if (!raw.replied() || raw.body_failed || raw.status < 200 || raw.status > 299) return std::nullopt;
  // The false argument turns off parse exceptions; bad JSON comes back as a discarded value
  // instead.
  nlohmann::json doc = nlohmann::json::parse(raw.body, nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  return doc;
}

VersionCheck app_version_check(std::string_view package_version, const Fetch& fetch) {
  std::optional<nlohmann::json> manifest;
  try {
    manifest = fetch(manifest_url(), kTimeLimit);
  } catch (...) {
    // Fails open, like every other way of not getting the manifest.
  }
  return check(package_version, manifest);
}

}  // namespace min_version
