/*
 * Turns typed key chords into Accelerator values and back into two spellings, one for the toolkit
 * and one for people. parse_accelerator splits the text at each "+", sets one flag per modifier
 * and hands the last part to key_name, which settles the single spelling stored in `key`. Both
 * output methods rely on that spelling, and menu_item runs the same parser so that a bad chord
 * fails when the entry is made.
 */
#include <cctype>
#include <string>

#include "fw/shortcut.hpp"
#include "fw/tray.hpp"

namespace fw {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast matters: std::tolower is undefined for negative values, which bytes of non-ASCII text
  // can be where char is signed.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Named keys: the text form people write, and the toolkit's key name.
struct NamedKey {
  const char* text;
  const char* toolkit;
};
constexpr NamedKey kNamedKeys[] = {
    {"Space", "space"},   {"Enter", "Return"},   {"Return", "Return"}, {"Escape", "Escape"},
    {"Esc", "Escape"},    {"Tab", "Tab"},        {"Backspace", "BackSpace"}, {"Delete", "Delete"},
};

std::optional<std::string> key_name(std::string_view part) {
  if (part.size() == 1 && std::isalnum(static_cast<unsigned char>(part[0])))
    return lower(part);
  std::string l = lower(part);
  for (const auto& k : kNamedKeys)
    if (l == lower(k.text)) return std::string(k.toolkit);
  // A lone "f" has already returned as a letter, so a digit must follow here.
  if (l.size() >= 2 && l[0] == 'f') {
    int n = 0;
    for (size_t i = 1; i < l.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(l[i])) || (i == 1 && l[i] == '0')) return std::nullopt;
      n = n * 10 + (l[i] - '0');
      // Checked after each digit, so a long run of digits cannot overflow `n`: "F25" stops at 25,
      // "F24" passes.
      if (n > 24) return std::nullopt;
    }
    if (n >= 1) return "F" + std::to_string(n);
  }
  return std::nullopt;
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  if (text.empty()) return error("an empty accelerator");
  Accelerator a;
  size_t start = 0;
  while (true) {
    size_t plus = text.find('+', start);
    std::string_view part = text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    bool last = plus == std::string_view::npos;
    // Catches "Ctrl++Q", a leading "+" and a trailing one: "Ctrl+" leaves an empty last part.
    if (part.empty()) return error("accelerator \"" + std::string(text) + "\" has an empty part");
    if (last) {
      auto key = key_name(part);
      if (!key) return error("accelerator \"" + std::string(text) + "\": unknown key \"" + std::string(part) + "\"");
      a.key = *key;
      return a;
    }
    std::string m = lower(part);
    bool* flag = nullptr;
    if (m == "alt" || m == "option") flag = &a.alt;
    else if (m == "ctrl" || m == "control" || m == "cmd" || m == "command" || m == "cmdorctrl" ||
             m == "commandorcontrol")
      flag = &a.ctrl;
    else if (m == "shift") flag = &a.shift;
    else if (m == "super" || m == "meta") flag = &a.super;
    if (!flag)
      return error("accelerator \"" + std::string(text) + "\": unknown modifier \"" + std::string(part) + "\"");
    // Aliases share a flag, so "Ctrl+Cmd+Q" fails here too.
    if (*flag) return error("accelerator \"" + std::string(text) + "\" names a modifier twice");
    *flag = true;
    start = plus + 1;
  }
}

std::string Accelerator::toolkit() const {
  std::string s;
  if (ctrl) s += "<Control>";
  if (alt) s += "<Alt>";
  if (shift) s += "<Shift>";
  if (super) s += "<Super>";
  return s + key;
}

// Modifiers come out in a fixed order, whatever order was typed: "shift+ctrl+q" gives
// "Ctrl+Shift+Q". Parsing the result gives an equal Accelerator.
std::string Accelerator::text() const {
  std::string s;
  if (ctrl) s += "Ctrl+";
  if (alt) s += "Alt+";
  if (shift) s += "Shift+";
  if (super) s += "Super+";
  if (key.size() == 1) return s + static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
  if (key == "space") return s + "Space";
  if (key == "Return") return s + "Enter";
  if (key == "BackSpace") return s + "Backspace";
  return s + key;
}

Result<MenuEntry> menu_item(std::string id, std::string text, bool enabled, std::string_view accelerator) {
  // An empty id would make the entry count as a separator.
  if (id.empty()) return error("a menu item needs an id");
  MenuEntry e{std::move(id), std::move(text), enabled, std::nullopt};
  if (!accelerator.empty()) {
    auto a = parse_accelerator(accelerator);
    if (!a) return error(a.error());
    e.accelerator = *a;
  }
  return e;
}

MenuEntry menu_separator() { return MenuEntry{}; }

}  // namespace fw
