#pragma once
// Process entry and the application's hooks.
#include <optional>
#include <string>

#include "fw/app.hpp"

namespace tavelo {

// Builds the application and runs the event loop; returns when the loop ends.
// Start-up failures end the process.
void run();

// The registrations of run() before the context exists: setup step, plug-ins,
// window-event hook, recorder state, command dispatcher. Tests build the
// headless application from the same list.
void configure(fw::Builder& builder);

std::optional<std::string> app_setup(fw::AppHandle& app);
bool invoke_handler(fw::Invoke& call);
void on_window_event(fw::Window& window, fw::WindowEvent& event);
void on_run_event(fw::AppHandle& app, fw::RunEvent& event);

}  // namespace tavelo
