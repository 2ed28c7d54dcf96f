#pragma once
// A command's outcome: a value, or one message string for the page.
// Modules return it instead of throwing across their boundary; it is the
// framework's result type under the application's names.
#include <string>
#include <utility>

#include "fw/result.hpp"

namespace tavelo {

using fw::Error;

template <class T>
using Result = fw::Result<T>;

using Status = fw::Result<void>;

inline Error err(std::string message) { return fw::error(std::move(message)); }

}  // namespace tavelo
