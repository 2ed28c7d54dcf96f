#pragma once
// The session store on disk: session.json in the app config folder, owner-only.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "account.hpp"

namespace session_file {

class SessionFile : public account::SessionStore {
 public:
  explicit SessionFile(std::filesystem::path path) : path_(std::move(path)) {}

  tavelo::Result<std::optional<std::string>> load() override;
  tavelo::Status save(std::string_view bytes) override;
  tavelo::Status clear() override;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace session_file
