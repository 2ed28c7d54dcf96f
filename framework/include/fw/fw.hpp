#pragma once
// Everything an application needs from the framework.
#include "fw/acl.hpp"
#include "fw/app.hpp"
#include "fw/assets.hpp"
#include "fw/handle.hpp"
#include "fw/ipc.hpp"
#include "fw/json.hpp"
#include "fw/paths.hpp"
#include "fw/plugin.hpp"
#include "fw/result.hpp"
#include "fw/runtime.hpp"
#include "fw/state.hpp"
#include "fw/window.hpp"
