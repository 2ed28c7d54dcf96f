/*
 * Works out an application's per-user folders, creates private folders and decides whether a URL
 * points at this machine. resolve_app_dir only builds a path; ensure_private_dir is the step that
 * makes it exist. loopback_override lets an environment variable replace a default address,
 * provided is_loopback_url accepts the value.
 */
#include "fw/paths.hpp"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace fw {
namespace fs = std::filesystem;

namespace {
// XDG says relative values are to be ignored.
std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v || v[0] != '/') return std::nullopt;
  return fs::path(v);
}
}  // namespace

Result<fs::path> resolve_app_dir(AppDir kind, std::string_view identifier) {
  const char* var = kind == AppDir::Config ? "XDG_CONFIG_HOME"
                    : kind == AppDir::Data ? "XDG_DATA_HOME"
                                           : "XDG_CACHE_HOME";
  const char* fallback = kind == AppDir::Config ? ".config"
                         : kind == AppDir::Data ? ".local/share"
                                                : ".cache";
  // The identifier must stay one path component: joining one with a leading slash would replace
  // the base folder altogether, and ".." would climb out of it.
  if (identifier.empty() || identifier.find('/') != std::string_view::npos || identifier == "." ||
      identifier == "..")
    return error("unknown path: the application identifier cannot name a folder");
  if (auto base = absolute_env(var)) return *base / std::string(identifier);
  if (auto home = absolute_env("HOME")) return *home / fallback / std::string(identifier);
  return error(std::string("unknown path: neither $") + var + " nor $HOME is set");
}

Result<void> ensure_private_dir(const fs::path& dir) {
  if (dir.empty()) return error("empty folder path");
  fs::path partial;
  for (const auto& part : dir) {
    partial /= part;
    // The root needs no making, and a trailing slash yields an empty last part.
    if (part == "/" || part.empty()) continue;
    // Creating first and asking afterwards leaves no gap between test and creation. Mode 0700 goes
    // to new folders only; existing ones keep theirs.
    if (::mkdir(partial.c_str(), 0700) == 0) continue;
    int e = errno;
    if (e == EEXIST) {
      struct stat st {};
      if (::stat(partial.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      return error(partial.string() + ": " + std::strerror(ENOTDIR));
    }
    return error(partial.string() + ": " + std::strerror(e));
  }
  return {};
}

// Takes numeric addresses with a port; "localhost" is refused, as it depends on name resolution.
bool is_loopback_url(std::string_view url) {
  constexpr std::string_view kScheme = "http://";
  if (!url.starts_with(kScheme)) return false;
  std::string_view rest = url.substr(kScheme.size());
  std::string_view host;
  if (rest.starts_with("127.0.0.1:")) {
    host = "127.0.0.1";
  } else if (rest.starts_with("[::1]:")) {
    host = "[::1]";
  } else {
    return false;
  }
  rest.remove_prefix(host.size() + 1);
  size_t digits = 0;
  unsigned long port = 0;
  while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) {
    port = port * 10 + static_cast<unsigned long>(rest[digits] - '0');
    // Tested at each digit, so a long run of digits cannot overflow: 65536 stops at its fifth.
    if (port > 65535) return false;
    ++digits;
  }
  if (digits == 0 || port == 0) return false;
  rest.remove_prefix(digits);
  // Only a path may follow; "?" or "#" or "@" straight after the port would
  // let the text mean something else.
  return rest.empty() || rest.front() == '/';
}

std::string loopback_override(const char* env_var, std::string_view default_url) {
  const char* v = env_var ? std::getenv(env_var) : nullptr;
  if (v && is_loopback_url(v)) return v;
  return std::string(default_url);
}

}  // namespace fw
