#pragma once
// The built-in application context: the whole configuration lives in the
// program; nothing is read from a file at start.
#include "fw/app.hpp"

namespace tavelo {

// Fills in the constants around `assets`. Throws only if a constant fails to
// parse, which the build settings rule out.
fw::Context build_context(fw::AssetTable assets);

// The 32 x 32 RGBA default window icon (4,096 bytes).
fw::Icon window_icon();

}  // namespace tavelo
