#include "fw/plugin.hpp"

// The updater lives in updater.cpp and the process plug-in in process.cpp.
namespace fw::plugins {}  // namespace fw::plugins
