#include "secret_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace secret_file {

namespace fs = std::filesystem;

std::string os_text(int errnum) { return std::generic_category().message(errnum); }

fs::path temp_path(const fs::path& target) {
  fs::path tmp = target;
  tmp.replace_extension("tmp");
  return tmp;
}

tavelo::Status make_private_dirs(const fs::path& dir) {
  if (dir.empty()) return {};
  fs::path prefix;
  for (const auto& part : dir) {
    prefix /= part;
    if (::mkdir(prefix.c_str(), 0700) == 0) continue;
    int e = errno;
    struct stat st {};
    if (e == EEXIST && ::stat(prefix.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      return tavelo::err(os_text(ENOTDIR));
    }
    return tavelo::err(os_text(e));
  }
  return {};
}

namespace {

std::optional<WriteError> fail(int e) { return WriteError{false, os_text(e)}; }

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Makes the rename itself durable. The new content is already in place, so a
// folder that cannot be synced is worth a line, not a failed save.
void sync_folder(const fs::path& folder) {
  const char* name = folder.empty() ? "." : folder.c_str();
  int fd = ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "secret file: cannot open folder to sync: %s\n", os_text(errno).c_str());
    return;
  }
  if (::fsync(fd) != 0 && errno != EINVAL) {
    std::fprintf(stderr, "secret file: folder sync failed: %s\n", os_text(errno).c_str());
  }
  ::close(fd);
}

}  // namespace

std::optional<WriteError> write_atomic(const fs::path& target, std::string_view bytes) {
  const fs::path folder = target.parent_path();
  if (auto made = make_private_dirs(folder); !made) return WriteError{true, made.error()};

  const fs::path tmp = temp_path(target);
  // A leftover from an interrupted save (or something planted there) must not be
  // reused: its mode or a link could expose what we write.
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return fail(errno);

  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errno);
  // The umask may only take bits away; make the mode exact anyway.
  if (::fchmod(fd, 0600) != 0 || !write_all(fd, bytes) || ::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    return fail(e);
  }
  if (::close(fd) != 0) return fail(errno);
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(errno);
  sync_folder(folder);
  return std::nullopt;
}

}  // namespace secret_file
