#include "fw/plugin.hpp"

namespace fw::plugins {

std::optional<std::string> Updater::init(AppHandle&, const json& settings) {
  if (settings.is_null()) return std::nullopt;
  if (!settings.is_object()) return "settings must be an object";
  if (auto it = settings.find("endpoints"); it != settings.end()) {
    if (!it->is_array()) return "endpoints must be a list";
    for (const auto& e : *it) {
      if (!e.is_string()) return "endpoints must be strings";
      endpoints_.push_back(e.get<std::string>());
    }
  }
  if (auto it = settings.find("pubkey"); it != settings.end()) {
    if (!it->is_string()) return "pubkey must be a string";
    pubkey_ = it->get<std::string>();
  }
  return std::nullopt;
}

bool Process::handle(const std::string& command, Invoke& call) {
  if (command == "restart") {
    call.app.request_restart();
    call.app.exit(0);
    call.responder.resolve(nullptr);
    return true;
  }
  if (command == "exit") {
    int code = 0;
    if (!call.body.raw && call.body.value.is_object()) {
      auto it = call.body.value.find("code");
      if (it != call.body.value.end() && it->is_number_integer()) code = it->get<int>();
    }
    call.app.exit(code);
    call.responder.resolve(nullptr);
    return true;
  }
  return false;
}

}  // namespace fw::plugins
