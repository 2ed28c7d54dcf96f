/*
 * Works out what a Claude reply cost from its model name and token counts. cost looks the model up
 * with price_of and gives no answer for an unpriced model, but counts missing usage fields as
 * zero.
 */
#include "claude.hpp"

namespace claude {

namespace {

// Code points, so a suffix of multi-byte characters counts as it reads.
size_t code_points(std::string_view s) {
  size_t n = 0;
  for (char ch : s) {
    // Continuation bytes have the form 10xxxxxx and are skipped.
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
  }
  return n;
}

double count(const nlohmann::json& usage, const char* key) {
  if (!usage.is_object()) return 0;
  auto it = usage.find(key);
  if (it == usage.end() || !it->is_number()) return 0;
  return it->get<double>();
}

}  // namespace

const Price* price_of(std::string_view model) {
  for (const auto& row : prices) {
    if (model == row.model) return &row;
    if (model.starts_with(row.model)) {
      std::string_view rest = model.substr(row.model.size());
      // Accepts a dated name: a dash plus eight characters, such as "-20250101", makes 9. Other
      // suffixes do not inherit the price.
      if (rest.starts_with('-') && code_points(rest) == 9) return &row;
    }
  }
  return nullptr;
}

std::optional<double> cost(const nlohmann::json& reply) {
  if (!reply.is_object()) return std::nullopt;
  auto model = reply.find("model");
  if (model == reply.end() || !model->is_string()) return std::nullopt;
  const Price* p = price_of(model->get_ref<const std::string&>());
  if (p == nullptr) return std::nullopt;

  static const nlohmann::json none;
  auto u = reply.find("usage");
  const nlohmann::json& usage = u == reply.end() ? none : *u;
  double total = count(usage, "input_tokens") * p->input +
                 count(usage, "cache_creation_input_tokens") * p->input * cache_write_factor +
                 count(usage, "cache_read_input_tokens") * p->cache_read +
                 count(usage, "output_tokens") * p->output;
  // Prices are per million tokens: 2,000 tokens at 3 cost 0.006.
  return total / 1'000'000;
}

}  // namespace claude
