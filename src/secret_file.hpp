#pragma once
// Writing files that hold keys or sign-in state: owner-only, atomic, durable.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace secret_file {

// Which step failed, so each caller can word its own sentence.
struct WriteError {
  bool folder = false;  // creating the parent folder failed
  std::string text;     // the system's description of the error
};

// The sibling used while replacing `target`: its extension replaced by "tmp".
std::filesystem::path temp_path(const std::filesystem::path& target);

// Creates `dir` and every missing ancestor with mode 0700; existing folders are
// left as they are. Fails with the system's text.
tavelo::Status make_private_dirs(const std::filesystem::path& dir);

// Replaces `target` with `bytes`: parent folder created 0700 when missing; a stale
// temp file removed; the temp file created exclusively (never through a link) with
// mode 0600, written, fsynced and closed; renamed over `target`; the folder fsynced.
// A temp file that could not be completed stays behind; the next write removes it.
std::optional<WriteError> write_atomic(const std::filesystem::path& target, std::string_view bytes);

// The system's description of an errno value.
std::string os_text(int errnum);

}  // namespace secret_file
