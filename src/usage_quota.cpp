/*
 * Asks OpenRouter and Command Code how much of the user's allowance is used and turns the replies
 * into plain structs for JSON output. The functions ending in _with check the key, fetch the
 * replies and hand them to parse_or or parse_cc, which fill in defaults for absent fields. Each
 * fetch runs inside guarded, so an exception becomes an error result. The main reply must have the
 * expected shape before it is parsed, because the defaults would otherwise pass for real figures.
 */
#include "usage_quota.hpp"

#include <cstdio>
#include <exception>
#include <typeinfo>
#include <typeinfo>

#include "http.hpp"
#include "json_path.hpp"
#include "llm.hpp"

namespace usage {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;
using tavelo::err;
using tavelo::Result;

namespace {

// The user sees only this general text after an exception; the type goes to stderr.
constexpr const char* unexpected = "用量資料無法處理，請再試一次";

// Keeps "no figure given" apart from a real 0 in the output.
OJson number_or_null(const std::optional<double>& v) { return v ? OJson(*v) : OJson(nullptr); }

double number_or_zero(const Json& v, std::string_view pointer) { return jpath::number_at(v, pointer).value_or(0); }

// `body` must return a Result, since the error after the catch blocks is converted to that same
// type. Both handlers fall through to it.
template <class F>
auto guarded(F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const std::exception& e) {
    // The type only: a message could quote data from the reply.
    std::fprintf(stderr, "usage: unexpected failure (%s)\n", typeid(e).name());
  } catch (...) {
    std::fputs("usage: unexpected failure\n", stderr);
  }
  return err(unexpected);
}

}  // namespace

void to_json(OJson& j, const OrUsage& u) {
  j = OJson::object();
  j["limit"] = number_or_null(u.limit);
  j["remaining"] = number_or_null(u.remaining);
  j["reset"] = u.reset;
  j["daily"] = u.daily;
  j["weekly"] = u.weekly;
  j["monthly"] = u.monthly;
}

void to_json(OJson& j, const Window& w) {
  j = OJson::object();
  j["used"] = w.used;
  j["cap"] = w.cap;
  j["resetAt"] = w.resetAt;
}

void to_json(OJson& j, const CcUsage& u) {
  j = OJson::object();
  j["plan"] = u.plan;
  j["renewsAt"] = u.renewsAt;
  j["monthly"] = u.monthly;
  j["purchased"] = u.purchased;
  j["free"] = u.free;
  // Both arms are spelled as OJson because the conditional operator needs a common type. A window
  // the service didn't report is written as null, not as zeros.
  j["fiveHour"] = u.fiveHour ? OJson(*u.fiveHour) : OJson(nullptr);
  j["weekly"] = u.weekly ? OJson(*u.weekly) : OJson(nullptr);
  j["periodCost"] = u.periodCost;
  j["periodCalls"] = u.periodCalls;
  j["periodTokens"] = u.periodTokens;
}

// `limit` and `remaining` stay empty when absent, while the usage figures fall back to 0. The
// caller has to make sure "data" is an object first, or an unrelated reply would read as zero
// usage.
OrUsage parse_or(const Json& reply) {
  OrUsage u;
  u.limit = jpath::number_at(reply, "/data/limit");
  u.remaining = jpath::number_at(reply, "/data/limit_remaining");
  u.reset = jpath::string_at(reply, "/data/limit_reset").value_or("");
  u.daily = number_or_zero(reply, "/data/usage_daily");
  u.weekly = number_or_zero(reply, "/data/usage_weekly");
  u.monthly = number_or_zero(reply, "/data/usage_monthly");
  return u;
}

// Only a null pointer means "no window". A value that is present but lacks some fields still gives
// a Window, with 0 in their place.
std::optional<Window> window(const Json* value) {
  if (!value) return std::nullopt;
  Window w;
  w.used = number_or_zero(*value, "/used");
  w.cap = number_or_zero(*value, "/cap");
  w.resetAt = jpath::whole_at(*value, "/resetAt").value_or(0);
  return w;
}

// Only `credits` is required. A null `subscriptions` or `summary` leaves its fields at their
// defaults, so the credit figures can still be shown.
CcUsage parse_cc(const Json& credits, const Json* subscriptions, const Json* summary) {
  CcUsage u;
  if (subscriptions) {
    u.plan = jpath::string_at(*subscriptions, "/data/planId").value_or("");
    u.renewsAt = jpath::string_at(*subscriptions, "/data/currentPeriodEnd").value_or("");
  }
  u.monthly = number_or_zero(credits, "/credits/monthlyCredits");
  u.purchased = number_or_zero(credits, "/credits/purchasedCredits");
  u.free = number_or_zero(credits, "/credits/freeCredits");
  u.fiveHour = window(jpath::find(credits, "/windowLimits/fiveHour"));
  u.weekly = window(jpath::find(credits, "/windowLimits/weekly"));
  if (summary) {
    u.periodCost = number_or_zero(*summary, "/totalCost");
    u.periodCalls = jpath::whole_at(*summary, "/totalCount").value_or(0);
    u.periodTokens = jpath::whole_at(*summary, "/totalTokens").value_or(0);
  }
  return u;
}

Result<OrUsage> or_usage_with(const config::Config& s) {
  return guarded([&]() -> Result<OrUsage> {
    // Tested ahead of checked_key so that an unset key gets its own message.
    if (s.openrouterKey.empty()) return err("尚未設定 OpenRouter 金鑰");
    auto key = s.checked_key(config::Provider::openrouter);
    if (!key) return err(key.error());
    auto r = http::json("OpenRouter", http::get(http::client(), llm::openrouter_base() + "key").bearer(*key));
    if (!r) return err(r.error());
    // A successful status alone isn't enough: without this object parse_or would return an
    // allowance made of defaults.
    const Json* data = jpath::member(*r, "data");
    if (!data || !data->is_object()) return err("OpenRouter 沒有回傳用量");
    return parse_or(*r);
  });
}

Result<CcUsage> cc_usage_with(const config::Config& s) {
  return guarded([&]() -> Result<CcUsage> {
    auto key = llm::cc_key(s);
    if (!key) return err(key.error());
    const std::string base = llm::command_code_origin() + "/alpha/";
    // Captures `key` and `base` by reference, so it must not outlive this call. `base` ends in a
    // slash, so paths are given without a leading one.
    auto fetch = [&](const char* path) {
      return http::json("Command Code", http::get(http::client(), base + path).bearer(*key));
    };
    auto credits = fetch("billing/credits");
    if (!credits) return err(credits.error());
    // A success that is not an object says nothing about credits; reporting
    // zeros would tell the learner their allowance is gone.
    if (!credits->is_object()) return err("Command Code 沒有回傳用量");
    // These two are extras: their errors are dropped and become null pointers below. Both results
    // are locals that outlive the parse_cc call, so the pointers stay valid for it.
    auto subscriptions = fetch("billing/subscriptions");
    auto summary = fetch("usage/summary");
    return parse_cc(*credits, subscriptions ? &*subscriptions : nullptr, summary ? &*summary : nullptr);
  });
}

Result<OrUsage> or_usage(const config::ConfigState& config) { return or_usage_with(config.get()); }
Result<CcUsage> cc_usage(const config::ConfigState& config) { return cc_usage_with(config.get()); }

}  // namespace usage
