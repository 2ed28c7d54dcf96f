#pragma once
// The process-wide usage ledger for tests: opened once on a temporary folder,
// read as differences so tests need not know what ran before them.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "usage.hpp"

namespace fakes {

inline void open_ledger() {
  static bool opened = [] {
    auto dir = std::filesystem::temp_directory_path() / ("tavelo-ledger-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    if (!usage::open(dir)) std::abort();
    static std::filesystem::path keep = dir;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(keep, ec);
    });
    return true;
  }();
  (void)opened;
}

class LedgerDelta {
 public:
  LedgerDelta() {
    open_ledger();
    before_ = rows();
  }
  // What was recorded for provider and kind since construction.
  usage::UsageRow row(const std::string& provider, const std::string& kind) const {
    auto now = rows();
    usage::UsageRow a = now[{provider, kind}];
    usage::UsageRow b = before_.count({provider, kind}) ? before_.at({provider, kind}) : usage::UsageRow{};
    a.provider = provider;
    a.kind = kind;
    a.calls -= b.calls;
    a.failed -= b.failed;
    a.limited -= b.limited;
    a.tokensIn -= b.tokensIn;
    a.tokensOut -= b.tokensOut;
    a.cost -= b.cost;
    a.unpriced -= b.unpriced;
    return a;
  }
  std::int64_t calls() const {
    std::int64_t n = 0;
    for (const auto& [k, r] : rows()) n += r.calls;
    for (const auto& [k, r] : before_) n -= r.calls;
    return n;
  }

 private:
  using Rows = std::map<std::pair<std::string, std::string>, usage::UsageRow>;
  static Rows rows() {
    Rows out;
    auto r = usage::usage_local(0);
    if (!r) return out;
    for (const auto& row : *r) out[{row.provider, row.kind}] = row;
    return out;
  }
  Rows before_;
};

}  // namespace fakes
