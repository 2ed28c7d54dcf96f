#pragma once

namespace tavelo {
// Builds the application and runs the event loop; returns when the loop ends.
int run(int argc, char** argv);
}  // namespace tavelo
