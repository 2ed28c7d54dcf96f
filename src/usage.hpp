#pragma once
// The usage ledger: one row per metered AI request, in table api_calls of
// tavelo.db, on a connection of its own. Recording never fails the request.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "result.hpp"

namespace usage {

// Milliseconds since the Unix epoch.
using Clock = std::function<int64_t()>;
int64_t system_now_ms();

// Rows older than this are purged when the ledger opens.
inline constexpr int64_t keep_ms = 120LL * 86'400'000LL;

// One provider and kind, summed.
struct UsageRow {
  std::string provider;
  std::string kind;
  int64_t calls = 0;
  int64_t failed = 0;
  int64_t limited = 0;
  int64_t tokensIn = 0;
  int64_t tokensOut = 0;
  double cost = 0;
  int64_t unpriced = 0;

  bool operator==(const UsageRow&) const = default;
};

void to_json(nlohmann::ordered_json& j, const UsageRow& r);

// Token counts read from a reply body.
struct Tokens {
  int64_t in = 0;
  int64_t out = 0;
};
Tokens tokens_of(const nlohmann::json& body);

// One ledger connection. The process keeps one (below); tests may open their own.
class Ledger {
 public:
  static tavelo::Result<std::unique_ptr<Ledger>> open(const std::filesystem::path& data_dir,
                                                      Clock clock = system_now_ms);
  ~Ledger();

  void record(std::string_view provider, std::string_view kind, int64_t status, const nlohmann::json& body);
  tavelo::Result<std::vector<UsageRow>> local(int64_t since);

 private:
  struct Impl;
  explicit Ledger(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Opens the process-wide ledger on tavelo.db in `data_dir`. A second call keeps
// the first ledger.
tavelo::Status open(const std::filesystem::path& data_dir);
// Records one metered request on the process-wide ledger; dropped when it is not open.
void record(std::string_view provider, std::string_view kind, int64_t status, const nlohmann::json& body);
// The sums per provider and kind since `since` (ms), ordered by provider then kind.
tavelo::Result<std::vector<UsageRow>> usage_local(int64_t since);

}  // namespace usage
