#pragma once
// Desktop-shell operations on the application's windows.
#include "fw/handle.hpp"

namespace tavelo::native {

// Shows, unminimises and focuses "main"; each step's failure is ignored.
void show_main(const fw::AppHandle& app);

}  // namespace tavelo::native
