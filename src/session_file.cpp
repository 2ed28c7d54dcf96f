/*
 * Reads, replaces and deletes one file that holds the login session as text. Loading keeps three
 * outcomes apart: a missing file gives an empty optional, a readable one gives its whole content,
 * and other failures give an error with the reason. UTF-8 is checked when loading but not when
 * saving, so bytes that save accepts can still be refused by the next load.
 */
#include "session_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "secret_file.hpp"

namespace session_file {

using tavelo::err;

namespace {

// Decodes each sequence to its value, because the bit patterns alone are not enough: E0 80 80 has
// the right shape but decodes to 0 and is refused as overlong.
bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    size_t n;
    char32_t c;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b >> 5) == 0x6) {
      n = 2;
      c = b & 0x1F;
    } else if ((b >> 4) == 0xE) {
      n = 3;
      c = b & 0x0F;
    } else if ((b >> 3) == 0x1E) {
      n = 4;
      c = b & 0x07;
    } else {
      return false;
    }
    if (i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      auto cb = static_cast<unsigned char>(s[i + k]);
      if ((cb >> 6) != 0x2) return false;
      c = (c << 6) | (cb & 0x3F);
    }
    bool overlong = (n == 2 && c < 0x80) || (n == 3 && c < 0x800) || (n == 4 && c < 0x10000);
    if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

}  // namespace

tavelo::Result<std::optional<std::string>> SessionFile::load() {
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return err("無法讀取登入資料：" + secret_file::os_text(errno));
  }
  std::string text;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // close may change errno, so the read error is kept first.
      int e = errno;
      ::close(fd);
      return err("無法讀取登入資料：" + secret_file::os_text(e));
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!valid_utf8(text)) return err("無法讀取登入資料：the file is not valid UTF-8");
  return std::optional<std::string>(std::move(text));
}

tavelo::Status SessionFile::save(std::string_view bytes) {
  if (auto failed = secret_file::write_atomic(path_, bytes)) return err("無法保存登入資料：" + failed->text);
  return {};
}

tavelo::Status SessionFile::clear() {
  // A file that is already gone counts as cleared.
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
    return err("無法清除登入資料：" + secret_file::os_text(errno));
  }
  return {};
}

}  // namespace session_file
