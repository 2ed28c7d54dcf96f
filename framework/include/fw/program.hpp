#pragma once
// Where the running program lives on disk.
#include <filesystem>

#include "fw/result.hpp"

namespace fw {

// The program's path as it was when first asked, so a copy replaced by an
// update is still found under its name (the kernel's link then points at the
// old, deleted file). The plug-ins ask while the application is built.
Result<std::filesystem::path> program_path();

}  // namespace fw
