#pragma once
// The async run time: one worker per processor core, started on first use and
// shared by the whole process. AppHandle::spawn is the usual way in.
#include <functional>

namespace fw {
void spawn_task(std::function<void()> task);
}  // namespace fw
