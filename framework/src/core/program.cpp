/*
 * Finds the running executable through /proc/self/exe and keeps the first outcome, path or error,
 * for later callers.
 */
#include "fw/program.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace fw {

Result<std::filesystem::path> program_path() {
  static const Result<std::filesystem::path> found = []() -> Result<std::filesystem::path> {
    std::string buf(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return error(std::string("could not find the program: ") + std::strerror(errno));
    // readlink cuts a long path without saying so, hence a full buffer counts as too long.
    if (static_cast<size_t>(n) >= buf.size()) return error("could not find the program: path too long");
    buf.resize(static_cast<size_t>(n));
    // Replaced before we looked: the new copy sits under the old name.
    constexpr std::string_view kGone = " (deleted)";
    if (buf.ends_with(kGone)) buf.resize(buf.size() - kGone.size());
    return std::filesystem::path(buf);
  }();
  return found;
}

}  // namespace fw
