#pragma once
#include "fw/assets.hpp"

namespace tavelo {
// The web UI built into the program (generated at build time).
fw::AssetTable embedded_assets();
}  // namespace tavelo
