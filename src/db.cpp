#include "db.hpp"

#include <fcntl.h>
#include <locale.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "fw/ipc.hpp"
#include "sqlite.hpp"

namespace tavelo::db {

using nlohmann::json;
namespace fs = std::filesystem;

std::string err(std::string_view library_text) {
  std::string s = "資料庫錯誤：";
  s.append(library_text);
  return s;
}

namespace {

constexpr int kBusyTimeoutMs = 5000;
constexpr std::int64_t kHistoryKept = 50;
constexpr std::int64_t kCorrectionsKept = 50;
constexpr std::int64_t kTalksKept = 30;

constexpr const char* kPragmas = "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;";

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS words (
  id TEXT PRIMARY KEY,
  legacy_id TEXT,
  level TEXT NOT NULL,
  ord REAL NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0,
  data TEXT NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS words_live ON words(deleted, ord);
CREATE TABLE IF NOT EXISTS lexicon_history (
  id TEXT PRIMARY KEY,
  at INTEGER NOT NULL,
  data TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS study_days (
  day TEXT PRIMARY KEY,
  items INTEGER NOT NULL,
  correct INTEGER NOT NULL,
  talks INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS srs_cards (
  word_id TEXT PRIMARY KEY,
  due TEXT NOT NULL,
  data TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS srs_due ON srs_cards(due);
CREATE TABLE IF NOT EXISTS corrections (
  id INTEGER PRIMARY KEY,
  at INTEGER NOT NULL,
  said TEXT NOT NULL,
  better TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS talks (
  id INTEGER PRIMARY KEY,
  at INTEGER NOT NULL,
  title TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
PRAGMA user_version = 1;
)sql";

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Creates a folder (and missing parents) that only its owner may enter.
std::error_code make_private_dir(fs::path dir) {
  if (!dir.has_filename() && dir.has_parent_path()) dir = dir.parent_path();  // "a/b/" is "a/b"
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    fs::create_directories(dir.parent_path(), ec);
    if (ec) return ec;
  }
  if (::mkdir(dir.c_str(), 0700) != 0) {
    int e = errno;
    if (e == EEXIST && fs::is_directory(dir, ec)) return {};
    return {e, std::generic_category()};
  }
  return {};
}

// The learner's data is for the learner only. SQLite creates the database
// with the process's usual mode and gives its -wal and -shm files the mode of
// the database, so the file is made (or, from an older start, narrowed to)
// 0600 before SQLite opens it. Failures are left for SQLite to report.
void make_private_file(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)::fchmod(fd, 0600);
  ::close(fd);
  for (const char* side : {"-wal", "-shm"}) {
    fs::path p = file;
    p += side;
    (void)::chmod(p.c_str(), 0600);
  }
}

// Byte classes for JSON strings: 0 copied as is, 1 escaped, 2..4 the
// length of a UTF-8 sequence that this lead byte starts, 5 never valid.
constexpr std::array<unsigned char, 256> kByteClass = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  t['"'] = 1;
  t['\\'] = 1;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 5;
  for (int c = 0xC2; c <= 0xDF; ++c) t[c] = 2;
  for (int c = 0xE0; c <= 0xEF; ++c) t[c] = 3;
  for (int c = 0xF0; c <= 0xF4; ++c) t[c] = 4;
  return t;
}();

// Length of the well-formed UTF-8 sequence at p (no overlong forms, no
// surrogates, nothing past U+10FFFF), or 0.
inline size_t utf8_length(const unsigned char* p, const unsigned char* end) {
  unsigned char c = *p;
  size_t n = kByteClass[c];
  if (n < 2 || n > 4 || static_cast<size_t>(end - p) < n) return 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c == 0xE0) lo = 0xA0;
  if (c == 0xED) hi = 0x9F;
  if (c == 0xF0) lo = 0x90;
  if (c == 0xF4) hi = 0x8F;
  if (p[1] < lo || p[1] > hi) return 0;
  for (size_t i = 2; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
  }
  return n;
}

// The writer's own spelling of a double: its shortest round-trip digits, as
// dump() produces them (this is the routine dump() itself calls).
static_assert(NLOHMANN_JSON_VERSION_MAJOR == 3);
void append_float(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  char buf[64];
  char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, d);
  out.append(buf, end);
}

// ---- canonical JSON text ----------------------------------------------------
// The snapshot must hand out every stored document as the JSON writer renders
// it (compact, sorted keys). Parsing and re-rendering ~40,000 documents is most
// of a snapshot's cost, so a document that is already exactly in that form is
// copied as it is. is_canonical answers true only when parse + dump would give
// back the same bytes; anything else (unusual escapes, number spellings, bad
// UTF-8, invalid JSON) takes the slow path, which also yields the reader's error.

class CanonicalScan {
 public:
  explicit CanonicalScan(std::string_view text)
      : p_(reinterpret_cast<const unsigned char*>(text.data())), end_(p_ + text.size()) {}

  bool whole() { return value(0) && p_ == end_; }

 private:
  static constexpr int kMaxDepth = 200;

  bool value(int depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{': return object(depth + 1);
      case '[': return array(depth + 1);
      case '"': {
        std::string_view ignored;
        return string(ignored);
      }
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number();
    }
  }

  bool literal(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size()) return false;
    if (std::memcmp(p_, word.data(), word.size()) != 0) return false;
    p_ += word.size();
    return true;
  }

  bool object(int depth) {
    if (depth > kMaxDepth) return false;
    ++p_;  // '{'
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    std::string_view previous;
    bool first = true;
    for (;;) {
      std::string_view key;
      bool escaped = false;
      if (p_ == end_ || *p_ != '"' || !string(key, &escaped) || escaped) return false;
      // Keys come out of the writer in ascending byte order, each once.
      if (!first && !(previous < key)) return false;
      previous = key;
      first = false;
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      if (!value(depth)) return false;
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == '}') {
        ++p_;
        return true;
      }
      return false;
    }
  }

  bool array(int depth) {
    if (depth > kMaxDepth) return false;
    ++p_;  // '['
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      if (!value(depth)) return false;
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == ']') {
        ++p_;
        return true;
      }
      return false;
    }
  }

  static bool is_hex_lower(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
  static int hex_value(unsigned char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

  // The raw bytes between the quotes go to `raw`.
  bool string(std::string_view& raw, bool* escaped = nullptr) {
    ++p_;  // opening quote
    const unsigned char* start = p_;
    while (p_ != end_) {
      unsigned char c = *p_;
      unsigned char cls = kByteClass[c];
      if (cls == 0) {
        ++p_;
        continue;
      }
      if (c == '"') {
        raw = {reinterpret_cast<const char*>(start), static_cast<size_t>(p_ - start)};
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (escaped) *escaped = true;
        if (end_ - p_ < 2) return false;
        unsigned char e = p_[1];
        if (e == '"' || e == '\\' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
          p_ += 2;
          continue;
        }
        // The writer spells only the remaining control characters as \u00xx.
        if (e != 'u' || end_ - p_ < 6 || p_[2] != '0' || p_[3] != '0' || !is_hex_lower(p_[4]) ||
            !is_hex_lower(p_[5]))
          return false;
        int v = hex_value(p_[4]) * 16 + hex_value(p_[5]);
        if (v >= 0x20 || v == 0x08 || v == 0x09 || v == 0x0a || v == 0x0c || v == 0x0d) return false;
        p_ += 6;
        continue;
      }
      size_t n = utf8_length(p_, end_);
      if (n == 0) return false;
      p_ += n;
    }
    return false;
  }

  bool number() {
    const unsigned char* start = p_;
    if (p_ != end_ && *p_ == '-') ++p_;
    if (p_ == end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    } else {
      return false;
    }
    bool integral = true;
    if (p_ != end_ && *p_ == '.') {
      integral = false;
      ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      integral = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    const char* first = reinterpret_cast<const char*>(start);
    const char* last = reinterpret_cast<const char*>(p_);
    std::string_view token(first, static_cast<size_t>(last - first));
    if (integral) {
      // The reader keeps integers that fit 64 bits as integers; -0 comes back as 0.
      if (token == "-0") return false;
      if (*first == '-') {
        std::int64_t v;
        auto r = std::from_chars(first, last, v);
        return r.ec == std::errc() && r.ptr == last;
      }
      std::uint64_t v;
      auto r = std::from_chars(first, last, v);
      return r.ec == std::errc() && r.ptr == last;
    }
    double d;
    auto r = std::from_chars(first, last, d);
    if (r.ec != std::errc() || r.ptr != last) return false;
    std::string spelled;
    append_float(spelled, d);
    return spelled == token;
  }

  const unsigned char* p_;
  const unsigned char* end_;
};

bool is_canonical(std::string_view text) { return CanonicalScan(text).whole(); }

void render(const json& j, std::string& out);
void render_string(std::string_view s, std::string& out);

// Appends a stored document as the writer renders it; throws the reader's error
// when the text is not JSON.
void append_document(std::string& out, std::string_view text) {
  if (is_canonical(text)) {
    out.append(text);
  } else {
    render(json::parse(text.begin(), text.end()), out);
  }
}

void append_int(std::string& out, std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// ---- rendering documents ----------------------------------------------------
// Produces exactly the bytes json::dump() gives (compact, keys in map order,
// the same escapes and number spellings) without its per-call set-up: a
// replaceLexicon of thousands of entries is mostly rendering.

[[noreturn]] void throw_bad_utf8(std::string_view s) {
  (void)json(std::string(s)).dump();  // throws the writer's own complaint
  throw std::runtime_error("invalid UTF-8");
}

void render_string(std::string_view s, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  const auto* run = p;  // start of bytes not yet copied
  out += '"';
  while (p != end) {
    unsigned char cls = kByteClass[*p];
    if (cls == 0) {
      ++p;
      continue;
    }
    if (cls != 1) {
      size_t n = utf8_length(p, end);
      if (n == 0) throw_bad_utf8(s);
      p += n;
      continue;
    }
    out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
    switch (unsigned char c = *p) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    run = ++p;
  }
  out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
  out += '"';
}

void render(const json& j, std::string& out) {
  switch (j.type()) {
    case json::value_t::null: out += "null"; break;
    case json::value_t::boolean: out += j.get<bool>() ? "true" : "false"; break;
    case json::value_t::number_integer: append_int(out, j.get<std::int64_t>()); break;
    case json::value_t::number_unsigned: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, j.get<std::uint64_t>());
      out.append(buf, r.ptr);
      break;
    }
    case json::value_t::string: render_string(j.get_ref<const std::string&>(), out); break;
    case json::value_t::array: {
      out += '[';
      bool first = true;
      for (const json& e : j) {
        if (!first) out += ',';
        first = false;
        render(e, out);
      }
      out += ']';
      break;
    }
    case json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, value] : j.get_ref<const json::object_t&>()) {
        if (!first) out += ',';
        first = false;
        render_string(key, out);
        out += ':';
        render(value, out);
      }
      out += '}';
      break;
    }
    case json::value_t::number_float: append_float(out, j.get<double>()); break;
    default: out += j.dump(); break;  // binary and discarded values: whatever the writer does
  }
}

// ---- documents ----------------------------------------------------------------

// The members the store reads from inside documents, by name; empty for any
// other member. Every document key comes here, so it goes by length first.
std::string_view read_name(std::string_view key) {
  auto is = [key](std::string_view name) { return key == name ? name : std::string_view(); };
  switch (key.size()) {
    case 2: return key[0] == 'i' ? is("id") : is("at");
    case 3: return is("due");
    case 4: return is("said");
    case 5:
      switch (key[0]) {
        case 'l': return is("level");
        case 'i': return is("items");
        case 'r': return is("right");
        case 't': return key[1] == 'i' ? is("title") : is("talks");
        default: return {};
      }
    case 6: return is("better");
    case 8: return is("legacyId");
    default: return {};
  }
}

// A repeated member counts as its last occurrence, as the parsed tree keeps it.
void set_field(std::vector<Field>& fields, Field f) {
  for (Field& x : fields) {
    if (x.name == f.name) {
      x = std::move(f);
      return;
    }
  }
  fields.push_back(std::move(f));
}

// A whole number in the signed 64-bit range, as the parsed tree holds it.
std::optional<std::int64_t> whole_of(const json& j) {
  if (j.is_number_unsigned()) {
    auto u = j.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (j.is_number_integer()) return j.get<std::int64_t>();
  return std::nullopt;
}

Doc::Type type_of(const json& j) {
  switch (j.type()) {
    case json::value_t::boolean: return Doc::Type::boolean;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return Doc::Type::number;
    case json::value_t::string: return Doc::Type::string;
    case json::value_t::array: return Doc::Type::array;
    case json::value_t::object: return Doc::Type::object;
    default: return Doc::Type::null;
  }
}

Doc doc_of(const json& j) {
  Doc d;
  d.type = type_of(j);
  d.whole = whole_of(j);
  if (j.is_string()) d.str = j.get<std::string>();
  if (j.is_object()) {
    for (const auto& [key, value] : j.get_ref<const json::object_t&>()) {
      std::string_view name = read_name(key);
      if (name.empty()) continue;
      Field f{name, Field::Kind::other, {}, 0};
      if (value.is_string()) {
        f.kind = Field::Kind::string;
        f.text = value.get<std::string>();
      } else if (auto n = whole_of(value)) {
        f.kind = Field::Kind::whole;
        f.number = *n;
      }
      d.fields.push_back(std::move(f));
    }
  }
  d.text.clear();
  try {
    render(j, d.text);
  } catch (const std::exception& e) {
    d.fault = e.what();
  }
  return d;
}

// ---- reading the write list -------------------------------------------------
// Both readers, of a parsed list and of a body's text, give each element as
// its members; one set of rules then reads them, so both refuse alike.

struct ReadError {
  std::string message;
};

// A member of a write element. Arrays and objects keep their elements as
// documents; the member's own text is put together only when it is stored.
struct Member {
  Doc doc;  // scalars complete; arrays and objects: the type only
  bool boolean = false;
  std::vector<Doc> items;  // array
  Keyed entries;           // object
};

using Members = std::vector<std::pair<std::string, Member>>;

// Stable order by key, the last of each repeated key kept, as assigning one by
// one would leave it.
template <class T, class KeyOf>
void sort_last_wins(std::vector<T>& rows, KeyOf key_of) {
  auto before = [&](const T& a, const T& b) { return key_of(a) < key_of(b); };
  if (std::adjacent_find(rows.begin(), rows.end(), [&](const T& a, const T& b) { return !before(a, b); }) == rows.end())
    return;
  if (!std::is_sorted(rows.begin(), rows.end(), before)) std::stable_sort(rows.begin(), rows.end(), before);
  size_t kept = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (kept > 0 && key_of(rows[kept - 1]) == key_of(rows[i])) {
      rows[kept - 1] = std::move(rows[i]);
    } else {
      if (kept != i) rows[kept] = std::move(rows[i]);
      ++kept;
    }
  }
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(kept), rows.end());
}

void sort_unique(Keyed& entries) {
  sort_last_wins(entries, [](const auto& e) -> const auto& { return e.first; });
}

// The whole member as one document: its text is that of its elements put together.
Doc assemble(Member&& m) {
  if (m.doc.type != Doc::Type::array && m.doc.type != Doc::Type::object) return std::move(m.doc);
  Doc d;
  d.type = m.doc.type;
  d.text.clear();
  auto take_fault = [&d](const Doc& part) {
    if (d.fault.empty() && !part.fault.empty()) d.fault = part.fault;
  };
  try {
    if (d.type == Doc::Type::array) {
      d.text += '[';
      for (size_t i = 0; i < m.items.size(); ++i) {
        if (i) d.text += ',';
        take_fault(m.items[i]);
        d.text += m.items[i].text;
      }
      d.text += ']';
    } else {
      d.text += '{';
      for (size_t i = 0; i < m.entries.size(); ++i) {
        auto& [key, value] = m.entries[i];
        if (i) d.text += ',';
        if (d.fault.empty()) render_string(key, d.text);
        d.text += ':';
        take_fault(value);
        d.text += value.text;
        std::string_view name = read_name(key);
        if (name.empty()) continue;
        Field f{name, Field::Kind::other, {}, 0};
        if (value.type == Doc::Type::string) {
          f.kind = Field::Kind::string;
          f.text = value.str;
        } else if (value.whole) {
          f.kind = Field::Kind::whole;
          f.number = *value.whole;
        }
        d.fields.push_back(std::move(f));
      }
      d.text += '}';
    }
  } catch (const std::exception& e) {
    if (d.fault.empty()) d.fault = e.what();
  }
  return d;
}

class Element {
 public:
  Element(Members& members, size_t index, std::string_view kind) : members_(members), index_(index), kind_(kind) {}

  [[noreturn]] void fail(std::string_view name, std::string_view what) const {
    throw ReadError{fmt::format("element {} ({}): field \"{}\" {}", index_, kind_, name, what)};
  }

  Member* find(std::string_view name) {
    for (auto it = members_.rbegin(); it != members_.rend(); ++it)
      if (it->first == name) return &it->second;
    return nullptr;
  }

  Member& need(std::string_view name) {
    Member* m = find(name);
    if (!m) throw ReadError{fmt::format("element {} ({}): missing field \"{}\"", index_, kind_, name)};
    return *m;
  }

  std::string string(std::string_view name) {
    Member& m = need(name);
    if (m.doc.type != Doc::Type::string) fail(name, "must be a string");
    return std::move(m.doc.str);
  }

  std::int64_t integer(std::string_view name) {
    Member& m = need(name);
    if (!m.doc.whole) fail(name, "must be an integer in the signed 64-bit range");
    return *m.doc.whole;
  }

  bool boolean(std::string_view name) {
    Member& m = need(name);
    if (m.doc.type != Doc::Type::boolean) fail(name, "must be a boolean");
    return m.boolean;
  }

  bool flag(std::string_view name) {
    Member* m = find(name);
    if (!m || m->doc.type == Doc::Type::null) return false;
    if (m->doc.type != Doc::Type::boolean) fail(name, "must be a boolean");
    return m->boolean;
  }

  Doc object(std::string_view name) {
    Member& m = need(name);
    if (m.doc.type != Doc::Type::object) fail(name, "must be an object");
    return assemble(std::move(m));
  }

  Doc any(std::string_view name) { return assemble(std::move(need(name))); }

  std::vector<Doc> array_of_objects(std::string_view name) {
    Member& m = need(name);
    if (m.doc.type != Doc::Type::array) fail(name, "must be an array of objects");
    for (const Doc& e : m.items) {
      if (e.type != Doc::Type::object) fail(name, "must be an array of objects");
    }
    return std::move(m.items);
  }

  std::vector<std::string> strings(std::string_view name) {
    Member& m = need(name);
    if (m.doc.type != Doc::Type::array) fail(name, "must be an array of strings");
    std::vector<std::string> out;
    out.reserve(m.items.size());
    for (Doc& e : m.items) {
      if (e.type != Doc::Type::string) fail(name, "must be an array of strings");
      out.push_back(std::move(e.str));
    }
    return out;
  }

  Keyed map_of_objects(std::string_view name) {
    Member& m = need(name);
    if (m.doc.type != Doc::Type::object) fail(name, "must be an object of objects");
    for (const auto& [key, e] : m.entries) {
      if (e.type != Doc::Type::object) fail(name, "must be an object of objects");
    }
    return std::move(m.entries);
  }

 private:
  Members& members_;
  size_t index_;
  std::string_view kind_;
};

// `members` is null for an element that is not an object.
Write read_one(Members* members, size_t index) {
  if (!members) throw ReadError{fmt::format("element {}: must be an object", index)};
  Element probe(*members, index, "");
  Member* k = probe.find("kind");
  if (!k) throw ReadError{fmt::format("element {}: missing field \"kind\"", index)};
  if (k->doc.type != Doc::Type::string) throw ReadError{fmt::format("element {}: field \"kind\" must be a string", index)};
  const std::string kind = k->doc.str;
  Element e(*members, index, kind);

  if (kind == "putWords") {
    PutWords w;
    w.words = e.array_of_objects("words");
    w.reorder = e.flag("reorder");
    return w;
  }
  if (kind == "setDeleted") {
    SetDeleted w;
    w.ids = e.strings("ids");
    w.deleted = e.boolean("deleted");
    return w;
  }
  if (kind == "putHistory") return PutHistory{e.object("entry")};
  if (kind == "putDay") {
    PutDay w;
    w.day = e.string("day");
    w.items = e.integer("items");
    w.right = e.integer("right");
    w.talks = e.integer("talks");
    return w;
  }
  if (kind == "putCard") {
    PutCard w;
    w.word_id = e.string("wordId");
    w.card = e.object("card");
    return w;
  }
  if (kind == "addCorrection") {
    AddCorrection w;
    w.said = e.string("said");
    w.better = e.string("better");
    w.at = e.integer("at");
    return w;
  }
  if (kind == "addTalk") {
    AddTalk w;
    w.title = e.string("title");
    w.at = e.integer("at");
    return w;
  }
  if (kind == "setMeta") {
    SetMeta w;
    w.key = e.string("key");
    w.value = e.any("value");
    return w;
  }
  if (kind == "replaceLexicon") {
    ReplaceLexicon w;
    w.words = e.array_of_objects("words");
    w.tombstones = e.strings("tombstones");
    w.cards = e.map_of_objects("cards");
    w.clear_history = e.flag("clearHistory");
    return w;
  }
  if (kind == "replaceStudy") {
    ReplaceStudy w;
    w.days = e.map_of_objects("days");
    w.cards = e.map_of_objects("cards");
    w.corrections = e.array_of_objects("corrections");
    w.talks = e.array_of_objects("talks");
    return w;
  }
  throw ReadError{fmt::format("element {}: unknown kind \"{}\"", index, kind)};
}

Member member_of(const json& v) {
  Member m;
  if (v.is_array()) {
    m.doc.type = Doc::Type::array;
    m.items.reserve(v.size());
    for (const json& e : v) m.items.push_back(doc_of(e));
  } else if (v.is_object()) {
    m.doc.type = Doc::Type::object;
    m.entries.reserve(v.size());
    for (const auto& [key, e] : v.get_ref<const json::object_t&>()) m.entries.emplace_back(key, doc_of(e));
  } else {
    m.doc = doc_of(v);
    m.boolean = v.is_boolean() && v.get<bool>();
  }
  return m;
}

// ---- reading a body's text ------------------------------------------------------
// One pass over the text renders every document as the writer would (keys
// sorted, the writer's escapes and number spellings) and takes out the members
// the store reads, without building a tree. It accepts exactly what the JSON
// library's parser accepts and reads every value as that parser would.

struct NotJson {};

class TextReader {
 public:
  explicit TextReader(std::string_view text)
      : p_(reinterpret_cast<const unsigned char*>(text.data())), end_(p_ + text.size()) {}

  // The elements of "writes" (null members for an element that is not an
  // object), or nullopt when the body has no "writes"; `writes_is_array` false
  // when it has one that is not an array.
  struct Body {
    bool has_writes = false;
    bool is_array = false;
    std::vector<std::optional<Members>> elements;
  };

  Body body() {
    // The parser skips a byte order mark at the start.
    if (end_ - p_ >= 1 && *p_ == 0xEF) {
      if (end_ - p_ < 3 || p_[1] != 0xBB || p_[2] != 0xBF) bad();
      p_ += 3;
    }
    Body out;
    ws();
    if (p_ != end_ && *p_ == '{') {
      open(1);
      ++p_;
      ws();
      if (!take('}')) {
        for (;;) {
          ws();
          std::string key = key_text();
          colon();
          if (key == "writes") {
            out = Body{};
            out.has_writes = true;
            writes(out);
          } else {
            skip_value(2);
          }
          ws();
          if (take(',')) continue;
          if (take('}')) break;
          bad();
        }
      }
    } else {
      skip_value(1);
    }
    ws();
    // The parser takes a zero byte after the value for the end of the text.
    if (p_ != end_ && *p_ != 0) bad();
    return out;
  }

 private:
  // Value of a read member, as far as the fields need it.
  struct Scalar {
    Doc::Type type = Doc::Type::null;
    std::optional<std::int64_t> whole;
    std::string_view str;  // Type::string, valid until the next string is read
  };

  struct Span {
    std::string_view key;
    size_t from, to;  // the member's bytes in the output, key included
  };

  [[noreturn]] static void bad() { throw NotJson{}; }

  // Byte order, as std::string compares; keys are short, so no library call.
  static bool key_less(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    }
    return a.size() < b.size();
  }

  void open(int depth) {
    // The transport refuses deeper bodies before they get here.
    if (depth > fw::kMaxBodyDepth) bad();
  }

  void ws() {
    if (p_ != end_ && *p_ <= ' ') skip_ws();  // bodies mostly come without any
  }

  void skip_ws() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool take(unsigned char c) {
    if (p_ != end_ && *p_ == c) {
      ++p_;
      return true;
    }
    return false;
  }

  void colon() {
    ws();
    if (!take(':')) bad();
    ws();
  }

  void writes(Body& out) {
    if (p_ == end_ || *p_ != '[') {
      skip_value(2);
      return;
    }
    out.is_array = true;
    open(2);
    ++p_;
    ws();
    if (take(']')) return;
    for (;;) {
      ws();
      if (p_ != end_ && *p_ == '{') {
        out.elements.emplace_back(element());
      } else {
        skip_value(3);
        out.elements.emplace_back(std::nullopt);
      }
      ws();
      if (take(',')) continue;
      if (take(']')) return;
      bad();
    }
  }

  Members element() {
    Members members;
    open(3);
    ++p_;
    ws();
    if (take('}')) return members;
    for (;;) {
      ws();
      std::string key = key_text();
      colon();
      members.emplace_back(std::move(key), member());
      ws();
      if (take(',')) continue;
      if (take('}')) return members;
      bad();
    }
  }

  Member member() {
    Member m;
    if (p_ == end_) bad();
    if (*p_ == '[') {
      m.doc.type = Doc::Type::array;
      open(4);
      ++p_;
      ws();
      if (take(']')) return m;
      for (;;) {
        ws();
        m.items.push_back(doc(5));
        ws();
        if (take(',')) continue;
        if (take(']')) return m;
        bad();
      }
    }
    if (*p_ == '{') {
      m.doc.type = Doc::Type::object;
      open(4);
      ++p_;
      ws();
      if (take('}')) return m;
      for (;;) {
        ws();
        std::string key = key_text();
        colon();
        m.entries.emplace_back(std::move(key), doc(5));
        ws();
        if (take(',')) continue;
        if (take('}')) break;
        bad();
      }
      sort_unique(m.entries);
      return m;
    }
    m.doc = doc(4);
    m.boolean = m.doc.type == Doc::Type::boolean && m.doc.text == "true";
    return m;
  }

  Doc doc(int depth) {
    Doc d;
    // Built in one buffer that keeps its size, then copied once at its length.
    built_.clear();
    Scalar s = value(built_, depth, &d.fields);
    d.text.assign(built_);
    keys_.clear();
    d.type = s.type;
    d.whole = s.whole;
    if (s.type == Doc::Type::string) d.str = s.str;
    return d;
  }

  void skip_value(int depth) {
    std::string sink;
    value(sink, depth, nullptr);
  }

  // Renders the value at p_ into out. `fields` collects the members the store
  // reads when the value is an object.
  Scalar value(std::string& out, int depth, std::vector<Field>* fields) {
    if (p_ == end_) bad();
    Scalar s;
    switch (*p_) {
      case '{':
        s.type = Doc::Type::object;
        object(out, depth, fields);
        return s;
      case '[':
        s.type = Doc::Type::array;
        array(out, depth);
        return s;
      case '"':
        s.type = Doc::Type::string;
        s.str = string(out);
        return s;
      case 't': literal("true", out); s.type = Doc::Type::boolean; return s;
      case 'f': literal("false", out); s.type = Doc::Type::boolean; return s;
      case 'n': literal("null", out); return s;
      default:
        s.type = Doc::Type::number;
        s.whole = number(out);
        return s;
    }
  }

  void literal(std::string_view word, std::string& out) {
    if (static_cast<size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) bad();
    p_ += word.size();
    out += word;
  }

  void array(std::string& out, int depth) {
    open(depth);
    ++p_;
    out += '[';
    ws();
    if (take(']')) {
      out += ']';
      return;
    }
    for (;;) {
      ws();
      value(out, depth + 1, nullptr);
      ws();
      if (take(',')) {
        out += ',';
        continue;
      }
      if (take(']')) {
        out += ']';
        return;
      }
      bad();
    }
  }

  void object(std::string& out, int depth, std::vector<Field>* fields) {
    open(depth);
    ++p_;
    const size_t start = out.size();
    out += '{';
    ws();
    if (take('}')) {
      out += '}';
      return;
    }
    const size_t base = spans_.size();
    bool sorted = true;
    for (;;) {
      ws();
      if (spans_.size() > base) out += ',';
      size_t from = out.size();
      std::string_view key = key_into(out);
      if (spans_.size() > base && !key_less(spans_.back().key, key)) sorted = false;
      out += ':';
      colon();
      Scalar s = value(out, depth + 1, nullptr);
      spans_.push_back({key, from, out.size()});
      if (fields) {
        if (std::string_view name = read_name(key); !name.empty()) {
          Field f{name, Field::Kind::other, {}, 0};
          if (s.type == Doc::Type::string) {
            f.kind = Field::Kind::string;
            f.text = s.str;
          } else if (s.whole) {
            f.kind = Field::Kind::whole;
            f.number = *s.whole;
          }
          set_field(*fields, std::move(f));
        }
      }
      ws();
      if (take(',')) continue;
      if (take('}')) break;
      bad();
    }
    if (!sorted) reorder(out, start, base);
    out += '}';
    spans_.resize(base);
  }

  // Puts the members written since `start` into ascending key order, the last
  // of a repeated key kept where the writer would place it.
  void reorder(std::string& out, size_t start, size_t base) {
    order_.clear();
    for (size_t i = base; i < spans_.size(); ++i) order_.push_back(i);
    std::stable_sort(order_.begin(), order_.end(),
                     [this](size_t a, size_t b) { return key_less(spans_[a].key, spans_[b].key); });
    scratch_.assign(out, start + 1, std::string::npos);
    out.resize(start + 1);
    bool first = true;
    for (size_t i = 0; i < order_.size(); ++i) {
      if (i + 1 < order_.size() && spans_[order_[i]].key == spans_[order_[i + 1]].key) continue;
      const Span& m = spans_[order_[i]];
      if (!first) out += ',';
      first = false;
      out.append(scratch_, m.from - start - 1, m.to - m.from);
    }
  }

  // A key for the write list's own objects.
  std::string key_text() {
    if (p_ == end_ || *p_ != '"') bad();
    std::string sink;
    return std::string(string(sink));
  }

  // Renders a key and returns its value, which stays valid while the reader lives.
  std::string_view key_into(std::string& out) {
    if (p_ == end_ || *p_ != '"') bad();
    std::string_view key = string(out);
    if (key.data() == decoded_.data()) {
      keys_.push_back(std::make_unique<std::string>(key));
      key = *keys_.back();
    }
    return key;
  }

  // Renders the string at p_ and returns its value: the text itself when it
  // has no escapes, else the decoded value in decoded_.
  std::string_view string(std::string& out) {
    ++p_;  // opening quote
    const unsigned char* start = p_;
    for (;;) {
      if (p_ == end_) bad();
      unsigned char c = *p_;
      unsigned char cls = kByteClass[c];
      if (cls == 0) {
        ++p_;
        continue;
      }
      if (c == '"') {
        std::string_view raw(reinterpret_cast<const char*>(start), static_cast<size_t>(p_ - start));
        ++p_;
        out.append(raw.data() - 1, raw.size() + 2);  // with its quotes
        return raw;
      }
      if (c == '\\') break;
      if (c < 0x20) bad();
      // Most text here is kana and kanji: three-byte sequences without the
      // lead bytes (E0, ED) whose second byte has a narrower range.
      if (c >= 0xE1 && c != 0xED && c <= 0xEF && end_ - p_ >= 3 && (p_[1] & 0xC0) == 0x80 && (p_[2] & 0xC0) == 0x80) {
        p_ += 3;
        continue;
      }
      size_t n = utf8_length(p_, end_);
      if (n == 0) bad();
      p_ += n;
    }
    // With escapes: decode, then render the value as the writer spells it.
    decoded_.assign(reinterpret_cast<const char*>(start), static_cast<size_t>(p_ - start));
    for (;;) {
      if (p_ == end_) bad();
      unsigned char c = *p_;
      if (c == '"') {
        ++p_;
        break;
      }
      if (c == '\\') {
        escape();
        continue;
      }
      if (c < 0x20) bad();
      size_t n = kByteClass[c] == 0 ? 1 : utf8_length(p_, end_);
      if (n == 0) bad();
      decoded_.append(reinterpret_cast<const char*>(p_), n);
      p_ += n;
    }
    render_string(decoded_, out);
    return decoded_;
  }

  unsigned hex4() {
    if (end_ - p_ < 4) bad();
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      unsigned char c = p_[i];
      unsigned d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else bad();
      v = v * 16 + d;
    }
    p_ += 4;
    return v;
  }

  void escape() {
    if (end_ - p_ < 2) bad();
    unsigned char e = p_[1];
    p_ += 2;
    switch (e) {
      case '"': decoded_ += '"'; return;
      case '\\': decoded_ += '\\'; return;
      case '/': decoded_ += '/'; return;
      case 'b': decoded_ += '\b'; return;
      case 'f': decoded_ += '\f'; return;
      case 'n': decoded_ += '\n'; return;
      case 'r': decoded_ += '\r'; return;
      case 't': decoded_ += '\t'; return;
      case 'u': break;
      default: bad();
    }
    unsigned cp = hex4();
    if (cp >= 0xDC00 && cp <= 0xDFFF) bad();  // a low surrogate without its high one
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') bad();
      p_ += 2;
      unsigned low = hex4();
      if (low < 0xDC00 || low > 0xDFFF) bad();
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    if (cp < 0x80) {
      decoded_ += static_cast<char>(cp);
    } else if (cp < 0x800) {
      decoded_ += static_cast<char>(0xC0 | (cp >> 6));
      decoded_ += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      decoded_ += static_cast<char>(0xE0 | (cp >> 12));
      decoded_ += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      decoded_ += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      decoded_ += static_cast<char>(0xF0 | (cp >> 18));
      decoded_ += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      decoded_ += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      decoded_ += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  static bool digit(unsigned char c) { return c >= '0' && c <= '9'; }

  // Renders a number as the parser reads it and the writer spells it: whole
  // numbers that fit 64 bits stay whole (-0 is 0), everything else is a double.
  std::optional<std::int64_t> number(std::string& out) {
    const unsigned char* start = p_;
    take('-');
    if (p_ == end_) bad();
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ != end_ && digit(*p_)) ++p_;
    } else {
      bad();
    }
    bool integral = true;
    if (take('.')) {
      integral = false;
      if (p_ == end_ || !digit(*p_)) bad();
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      integral = false;
      ++p_;
      if (!take('+')) take('-');
      if (p_ == end_ || !digit(*p_)) bad();
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    const char* first = reinterpret_cast<const char*>(start);
    const char* last = reinterpret_cast<const char*>(p_);
    if (integral) {
      if (*first == '-') {
        std::int64_t v;
        auto r = std::from_chars(first, last, v);
        if (r.ec == std::errc() && r.ptr == last) {
          append_int(out, v);
          return v;
        }
      } else {
        std::uint64_t v;
        auto r = std::from_chars(first, last, v);
        if (r.ec == std::errc() && r.ptr == last) {
          out.append(first, last);
          if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
          return static_cast<std::int64_t>(v);
        }
      }
    }
    double d;
    auto r = std::from_chars(first, last, d);
    if (r.ec == std::errc::result_out_of_range) {
      // Too small gives zero or a subnormal, as strtod reads it; too large is refused.
      static const locale_t c_locale = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
      std::string token(first, last);
      d = ::strtod_l(token.c_str(), nullptr, c_locale);
    } else if (r.ec != std::errc() || r.ptr != last) {
      bad();
    }
    if (!std::isfinite(d)) bad();
    append_float(out, d);
    return std::nullopt;
  }

  const unsigned char* p_;
  const unsigned char* end_;
  std::string decoded_;
  std::string built_;
  std::string scratch_;
  std::vector<Span> spans_;  // members of the objects being read, innermost last
  std::vector<size_t> order_;
  // Decoded keys that had escapes, kept until the document is read.
  std::vector<std::unique_ptr<std::string>> keys_;
};

}  // namespace

Result<std::vector<Write>> read_writes(const json& writes) {
  try {
    if (!writes.is_array()) return tavelo::err("must be an array");
    std::vector<Write> out;
    out.reserve(writes.size());
    for (size_t i = 0; i < writes.size(); ++i) {
      const json& e = writes[i];
      if (!e.is_object()) {
        out.push_back(read_one(nullptr, i));
        continue;
      }
      Members members;
      for (const auto& [key, value] : e.get_ref<const json::object_t&>()) members.emplace_back(key, member_of(value));
      out.push_back(read_one(&members, i));
    }
    return out;
  } catch (const ReadError& e) {
    return tavelo::err(e.message);
  } catch (const std::exception& e) {
    return tavelo::err(e.what());
  }
}

BodyWrites read_body_writes(std::string_view body) {
  BodyWrites out;
  if (body.empty()) {
    out.fault = BodyWrites::Fault::no_writes;
    return out;
  }
  TextReader::Body parsed;
  try {
    parsed = TextReader(body).body();
  } catch (const NotJson&) {
    out.fault = BodyWrites::Fault::not_json;
    return out;
  }
  if (!parsed.has_writes) {
    out.fault = BodyWrites::Fault::no_writes;
    return out;
  }
  try {
    if (!parsed.is_array) throw ReadError{"must be an array"};
    out.writes.reserve(parsed.elements.size());
    for (size_t i = 0; i < parsed.elements.size(); ++i) {
      auto& e = parsed.elements[i];
      out.writes.push_back(read_one(e ? &*e : nullptr, i));
    }
  } catch (const ReadError& e) {
    out.fault = BodyWrites::Fault::unreadable;
    out.complaint = e.message;
    out.writes.clear();
  }
  return out;
}

namespace {

// ---- reading inside stored documents ----------------------------------------

struct MissingField {
  const char* name;
};

const Field* field(const Doc& doc, std::string_view name) {
  for (const Field& f : doc.fields)
    if (f.name == name) return &f;
  return nullptr;
}

const std::string& text_member(const Doc& doc, const char* name) {
  const Field* f = field(doc, name);
  if (!f || f->kind != Field::Kind::string) throw MissingField{name};
  return f->text;
}

const std::string* optional_text(const Doc& doc, const char* name) {
  const Field* f = field(doc, name);
  if (!f || f->kind != Field::Kind::string) return nullptr;
  return &f->text;
}

// A whole number that fits a signed 64-bit integer, else the fallback.
std::int64_t whole_or(const Doc& doc, const char* name, std::int64_t fallback) {
  const Field* f = field(doc, name);
  return f && f->kind == Field::Kind::whole ? f->number : fallback;
}

// The document's text, or the writer's complaint about it.
const std::string& text_of(const Doc& doc) {
  if (!doc.fault.empty()) throw std::runtime_error(doc.fault);
  return doc.text;
}

}  // namespace

// ---- the connection and its statements --------------------------------------

namespace detail {

// Every statement is prepared on first use and kept for the life of the
// connection. Preparing lazily lets a file whose tables have another shape
// still open; its statements then fail with SQLite's text.
struct Statements {
  sqlite::Connection conn;

  sqlite::Statement begin, commit, rollback;
  sqlite::Statement min_ord, find_ord, upsert_word, set_deleted;
  sqlite::Statement put_history, trim_history, clear_history;
  sqlite::Statement put_day, put_card, set_meta;
  sqlite::Statement add_correction, trim_corrections, add_talk, trim_talks;
  sqlite::Statement clear_words, insert_word, insert_tombstone;
  sqlite::Statement clear_days, insert_day, clear_cards, insert_card;
  sqlite::Statement clear_corrections, insert_correction, clear_talks, insert_talk;
  sqlite::Statement read_words, read_history, read_tombstones, read_days, read_cards, read_corrections,
      read_talks, read_meta;

  sqlite::Statement& get(sqlite::Statement& slot, std::string_view sql) {
    if (!slot.valid()) slot = conn.prepare(sql);
    return slot;
  }

  void run(sqlite::Statement& slot, std::string_view sql) {
    sqlite::Use q(get(slot, sql));
    q->run();
  }
};

}  // namespace detail

namespace {

using detail::Statements;

Error db_error(std::string_view text) { return tavelo::err(db::err(text)); }

class Batch {
 public:
  Batch(Statements& s, std::int64_t now) : s_(s), now_(now) {}

  void operator()(const PutWords& w) {
    double low;
    {
      // The smallest ord over every row, found by seeks on words_live (deleted, ord)
      // instead of a scan of the whole table: one branch per deleted value we
      // write, and one for any other value a hand edit could have left.
      sqlite::Use q(s_.get(s_.min_ord,
                           "SELECT COALESCE(MIN(m), 0) FROM ("
                           "SELECT MIN(ord) AS m FROM words WHERE deleted = 0 UNION ALL "
                           "SELECT MIN(ord) FROM words WHERE deleted = 1 UNION ALL "
                           "SELECT MIN(ord) FROM words WHERE deleted < 0 OR (deleted > 0 AND deleted < 1) "
                           "OR deleted > 1)"));
      q->step();
      low = q->column_double(0);
    }
    for (size_t i = 0; i < w.words.size(); ++i) {
      const Doc& word = w.words[i];
      const std::string& id = text_member(word, "id");
      const std::string& level = text_member(word, "level");
      const std::string* legacy = optional_text(word, "legacyId");
      double ord;
      if (w.reorder) {
        ord = static_cast<double>(i);
      } else {
        sqlite::Use q(s_.get(s_.find_ord, "SELECT ord FROM words WHERE id = ?1"));
        q->bind(1, id);
        if (q->step()) {
          ord = q->column_double(0);
        } else {
          low -= 1;
          ord = low;
        }
      }
      const std::string& data = text_of(word);
      sqlite::Use q(s_.get(s_.upsert_word,
                           "INSERT INTO words(id, legacy_id, level, ord, deleted, data, updated_at) "
                           "VALUES (?1, ?2, ?3, ?4, 0, ?5, ?6) "
                           "ON CONFLICT(id) DO UPDATE SET legacy_id = excluded.legacy_id, "
                           "level = excluded.level, ord = excluded.ord, deleted = 0, "
                           "data = excluded.data, updated_at = excluded.updated_at"));
      q->bind(1, id);
      if (legacy) {
        q->bind(2, *legacy);
      } else {
        q->bind_null(2);
      }
      q->bind(3, level).bind(4, ord).bind(5, data).bind(6, now_);
      q->run();
    }
  }

  void operator()(const SetDeleted& w) {
    for (const std::string& id : w.ids) {
      sqlite::Use q(s_.get(s_.set_deleted, "UPDATE words SET deleted = ?1, updated_at = ?2 WHERE id = ?3"));
      q->bind(1, std::int64_t{w.deleted ? 1 : 0}).bind(2, now_).bind(3, id);
      q->run();
    }
  }

  void operator()(const PutHistory& w) {
    const std::string& id = text_member(w.entry, "id");
    std::int64_t at = whole_or(w.entry, "at", now_);
    const std::string& data = text_of(w.entry);
    {
      sqlite::Use q(s_.get(s_.put_history, "INSERT OR REPLACE INTO lexicon_history(id, at, data) VALUES (?1, ?2, ?3)"));
      q->bind(1, id).bind(2, at).bind(3, data);
      q->run();
    }
    trim(s_.trim_history,
         "DELETE FROM lexicon_history WHERE id NOT IN "
         "(SELECT id FROM lexicon_history ORDER BY at DESC LIMIT ?1)",
         kHistoryKept);
  }

  void operator()(const PutDay& w) {
    sqlite::Use q(s_.get(s_.put_day,
                         "INSERT OR REPLACE INTO study_days(day, items, correct, talks) VALUES (?1, ?2, ?3, ?4)"));
    q->bind(1, w.day).bind(2, w.items).bind(3, w.right).bind(4, w.talks);
    q->run();
  }

  void operator()(const PutCard& w) {
    const std::string& due = text_member(w.card, "due");
    const std::string& data = text_of(w.card);
    sqlite::Use q(s_.get(s_.put_card, "INSERT OR REPLACE INTO srs_cards(word_id, due, data) VALUES (?1, ?2, ?3)"));
    q->bind(1, w.word_id).bind(2, due).bind(3, data);
    q->run();
  }

  void operator()(const AddCorrection& w) {
    {
      sqlite::Use q(s_.get(s_.add_correction, "INSERT INTO corrections(at, said, better) VALUES (?1, ?2, ?3)"));
      q->bind(1, w.at).bind(2, w.said).bind(3, w.better);
      q->run();
    }
    trim(s_.trim_corrections,
         "DELETE FROM corrections WHERE id NOT IN "
         "(SELECT id FROM corrections ORDER BY at DESC, id DESC LIMIT ?1)",
         kCorrectionsKept);
  }

  void operator()(const AddTalk& w) {
    {
      sqlite::Use q(s_.get(s_.add_talk, "INSERT INTO talks(at, title) VALUES (?1, ?2)"));
      q->bind(1, w.at).bind(2, w.title);
      q->run();
    }
    trim(s_.trim_talks,
         "DELETE FROM talks WHERE id NOT IN (SELECT id FROM talks ORDER BY at DESC, id DESC LIMIT ?1)",
         kTalksKept);
  }

  void operator()(const SetMeta& w) {
    const std::string& data = text_of(w.value);
    sqlite::Use q(s_.get(s_.set_meta, "INSERT OR REPLACE INTO meta(key, value) VALUES (?1, ?2)"));
    q->bind(1, w.key).bind(2, data);
    q->run();
  }

  void operator()(const ReplaceLexicon& w) {
    s_.run(s_.clear_words, "DELETE FROM words");
    std::unordered_set<std::string_view> ids;  // only needed to skip tombstones
    if (!w.tombstones.empty()) ids.reserve(w.words.size());
    for (size_t i = 0; i < w.words.size(); ++i) {
      const Doc& word = w.words[i];
      const std::string& id = text_member(word, "id");
      const std::string& level = text_member(word, "level");
      const std::string* legacy = optional_text(word, "legacyId");
      if (!w.tombstones.empty()) ids.insert(id);
      const std::string& data = text_of(word);
      sqlite::Use q(s_.get(s_.insert_word,
                           "INSERT INTO words(id, legacy_id, level, ord, deleted, data, updated_at) "
                           "VALUES (?1, ?2, ?3, ?4, 0, ?5, ?6)"));
      q->bind(1, id);
      if (legacy) {
        q->bind(2, *legacy);
      } else {
        q->bind_null(2);
      }
      q->bind(3, level).bind(4, static_cast<double>(i)).bind(5, data).bind(6, now_);
      q->run();
    }
    std::string data;
    for (const std::string& t : w.tombstones) {
      if (ids.count(t)) continue;
      data = "{\"id\":";
      render_string(t, data);
      data += ",\"legacyId\":";
      render_string(t, data);
      data += ",\"level\":\"N5\",\"tombstone\":true}";
      sqlite::Use q(s_.get(s_.insert_tombstone,
                           "INSERT OR REPLACE INTO words(id, legacy_id, level, ord, deleted, data, updated_at) "
                           "VALUES (?1, ?1, 'N5', 0, 1, ?2, ?3)"));
      q->bind(1, t).bind(2, data).bind(3, now_);
      q->run();
    }
    replace_cards(w.cards);
    if (w.clear_history) s_.run(s_.clear_history, "DELETE FROM lexicon_history");
  }

  void operator()(const ReplaceStudy& w) {
    s_.run(s_.clear_days, "DELETE FROM study_days");
    for (const auto& [day, v] : w.days) {
      sqlite::Use q(s_.get(s_.insert_day, "INSERT INTO study_days(day, items, correct, talks) VALUES (?1, ?2, ?3, ?4)"));
      q->bind(1, day).bind(2, whole_or(v, "items", 0)).bind(3, whole_or(v, "right", 0)).bind(4, whole_or(v, "talks", 0));
      q->run();
    }
    replace_cards(w.cards);

    // The page's lists are newest first: inserting from the end gives the
    // newest rows the highest row numbers, which keeps the order of equal times.
    s_.run(s_.clear_corrections, "DELETE FROM corrections");
    for (auto it = w.corrections.rbegin(); it != w.corrections.rend(); ++it) {
      std::int64_t at = whole_or(*it, "at", now_);
      const std::string& said = text_member(*it, "said");
      const std::string& better = text_member(*it, "better");
      sqlite::Use q(s_.get(s_.insert_correction, "INSERT INTO corrections(at, said, better) VALUES (?1, ?2, ?3)"));
      q->bind(1, at).bind(2, said).bind(3, better);
      q->run();
    }
    s_.run(s_.clear_talks, "DELETE FROM talks");
    for (auto it = w.talks.rbegin(); it != w.talks.rend(); ++it) {
      std::int64_t at = whole_or(*it, "at", now_);
      const std::string& title = text_member(*it, "title");
      sqlite::Use q(s_.get(s_.insert_talk, "INSERT INTO talks(at, title) VALUES (?1, ?2)"));
      q->bind(1, at).bind(2, title);
      q->run();
    }
  }

 private:
  void trim(sqlite::Statement& slot, std::string_view sql, std::int64_t keep) {
    sqlite::Use q(s_.get(slot, sql));
    q->bind(1, keep);
    q->run();
  }

  void replace_cards(const Keyed& cards) {
    s_.run(s_.clear_cards, "DELETE FROM srs_cards");
    for (const auto& [word_id, card] : cards) {  // ascending word id
      const std::string& due = text_member(card, "due");
      const std::string& data = text_of(card);
      sqlite::Use q(s_.get(s_.insert_card, "INSERT INTO srs_cards(word_id, due, data) VALUES (?1, ?2, ?3)"));
      q->bind(1, word_id).bind(2, due).bind(3, data);
      q->run();
    }
  }

  Statements& s_;
  std::int64_t now_;
};

// Rows keyed by a text column become object members in ascending key order;
// should a key repeat (only possible by hand), the last row wins, as it would
// when assigning members one by one.
template <class Row>
void sort_keyed(std::vector<Row>& rows) {
  sort_last_wins(rows, [](const Row& r) -> const auto& { return r.key; });
}

struct TextRow {
  std::string key;
  std::string text;
};

struct DayRow {
  std::string key;
  std::int64_t items, correct, talks;
};

void read_keyed_texts(Statements& s, sqlite::Statement& slot, std::string_view sql, std::vector<TextRow>& rows) {
  sqlite::Use q(s.get(slot, sql));
  while (q->step()) rows.push_back({std::string(q->column_text(0)), std::string(q->column_text(1))});
}

// Writes the Snapshot record either as one text or cut into parts. Each part is
// a JSON object holding some members of the record, in record order; a list
// may go on in the next part, with the elements that follow. Cuts fall only
// between the elements of a list, once a part has reached its size: objects
// stay whole, so the page never merges keys (a "__proto__" among them).
class SnapshotWriter {
 public:
  static constexpr size_t kWhole = static_cast<size_t>(-1);

  using Sink = std::function<void(std::string)>;

  // Parts go to `sink` as they are cut; the last one is what finish() returns.
  SnapshotWriter(size_t part_size, size_t size_hint, Sink sink = {}) : part_size_(part_size), sink_(std::move(sink)) {
    // Growing a buffer of several megabytes step by step copies it again and again.
    if (part_size == kWhole) out_.reserve(size_hint + size_hint / 8 + 256);
    out_ += '{';
  }

  // Opens a member: `open` is '[' or '{'.
  void member(const char* name, char open) {
    if (members_ > 0) out_ += ',';
    ++members_;
    name_ = name;
    open_ = open;
    elements_ = 0;
    out_ += '"';
    out_ += name;
    out_ += "\":";
    out_ += open;
  }

  // Starts the next element of the open member; its text follows.
  std::string& element() {
    if (open_ == '[' && elements_ > 0 && out_.size() >= part_size_) {
      out_ += close_of(open_);
      out_ += '}';
      sink_(std::move(out_));
      out_.clear();
      out_ += "{\"";
      out_ += name_;
      out_ += "\":";
      out_ += open_;
      members_ = 1;
      elements_ = 0;
    }
    if (elements_ > 0) out_ += ',';
    ++elements_;  // of the open member, in this part
    return out_;
  }

  void close() { out_ += close_of(open_); }

  std::string finish() {
    out_ += '}';
    return std::move(out_);
  }

 private:
  static char close_of(char open) { return open == '[' ? ']' : '}'; }

  size_t part_size_;
  Sink sink_;
  std::string out_;
  const char* name_ = "";
  char open_ = '[';
  size_t members_ = 0;
  size_t elements_ = 0;
};

void write_keyed_documents(SnapshotWriter& w, const char* name, const std::vector<TextRow>& rows) {
  w.member(name, '{');
  for (const TextRow& row : rows) {
    std::string& out = w.element();
    render_string(row.key, out);
    out += ':';
    append_document(out, row.text);
  }
  w.close();
}

std::string build_snapshot(Statements& s, size_t part_size, size_t size_hint, SnapshotWriter::Sink sink = {}) {
  SnapshotWriter w(part_size, size_hint, std::move(sink));
  w.member("words", '[');
  {
    sqlite::Use q(s.get(s.read_words, "SELECT data FROM words WHERE deleted = 0 ORDER BY ord"));
    while (q->step()) append_document(w.element(), q->column_text(0));
  }
  w.close();
  // Read second, listed third: at most 50 entries.
  std::vector<std::string> history;
  {
    sqlite::Use q(s.get(s.read_history, "SELECT data FROM lexicon_history ORDER BY at DESC"));
    while (q->step()) append_document(history.emplace_back(), q->column_text(0));
  }
  w.member("tombstones", '[');
  {
    sqlite::Use q(
        s.get(s.read_tombstones, "SELECT legacy_id FROM words WHERE deleted = 1 AND legacy_id IS NOT NULL"));
    while (q->step()) render_string(q->column_text(0), w.element());
  }
  w.close();
  w.member("history", '[');
  for (const std::string& entry : history) w.element() += entry;
  w.close();
  w.member("days", '{');
  {
    std::vector<DayRow> days;
    {
      sqlite::Use q(s.get(s.read_days, "SELECT day, items, correct, talks FROM study_days"));
      while (q->step()) {
        days.push_back({std::string(q->column_text(0)), q->column_int64(1), q->column_int64(2), q->column_int64(3)});
      }
    }
    sort_keyed(days);
    for (const DayRow& day : days) {
      std::string& out = w.element();
      render_string(day.key, out);
      out += ":{\"items\":";
      append_int(out, day.items);
      out += ",\"right\":";
      append_int(out, day.correct);
      out += ",\"talks\":";
      append_int(out, day.talks);
      out += '}';
    }
  }
  w.close();
  {
    std::vector<TextRow> cards;
    read_keyed_texts(s, s.read_cards, "SELECT word_id, data FROM srs_cards", cards);
    sort_keyed(cards);
    write_keyed_documents(w, "cards", cards);
  }
  w.member("corrections", '[');
  {
    sqlite::Use q(s.get(s.read_corrections, "SELECT said, better, at FROM corrections ORDER BY at DESC, id DESC"));
    while (q->step()) {
      std::string& out = w.element();
      out += "{\"at\":";
      append_int(out, q->column_int64(2));
      out += ",\"better\":";
      render_string(q->column_text(1), out);
      out += ",\"said\":";
      render_string(q->column_text(0), out);
      out += '}';
    }
  }
  w.close();
  w.member("talks", '[');
  {
    sqlite::Use q(s.get(s.read_talks, "SELECT title, at FROM talks ORDER BY at DESC, id DESC"));
    while (q->step()) {
      std::string& out = w.element();
      out += "{\"at\":";
      append_int(out, q->column_int64(1));
      out += ",\"title\":";
      render_string(q->column_text(0), out);
      out += '}';
    }
  }
  w.close();
  {
    std::vector<TextRow> meta;
    read_keyed_texts(s, s.read_meta, "SELECT key, value FROM meta", meta);
    sort_keyed(meta);
    write_keyed_documents(w, "meta", meta);
  }
  return w.finish();
}

bool valid_backup_name(std::string_view name) {
  // "", "." and ".." pass the character rule but name the folder or its parent.
  if (name.empty() || name == "." || name == "..") return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
}

std::string os_text(int e) { return std::generic_category().message(e); }

bool write_all(int fd, std::string_view content) {
  const char* p = content.data();
  size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// ---- Db -----------------------------------------------------------------------

Db::Db(fs::path backups, std::unique_ptr<detail::Statements> conn)
    : backups_(std::move(backups)), conn_(std::move(conn)) {}

Db::~Db() = default;

Result<std::unique_ptr<Db>> Db::open(const fs::path& data_dir) {
  try {
    if (std::error_code ec = make_private_dir(data_dir)) return tavelo::err("無法建立資料夾：" + ec.message());

    const fs::path file = data_dir / "tavelo.db";
    make_private_file(file);
    auto s = std::make_unique<detail::Statements>();
    try {
      s->conn = sqlite::Connection::open(file);
    } catch (const sqlite::Error& e) {
      return tavelo::err(std::string("無法開啟資料庫：") + e.what());
    }
    s->conn.busy_timeout(kBusyTimeoutMs);
    s->conn.exec(kPragmas);
    s->conn.exec(kSchema);
    return std::unique_ptr<Db>(new Db(data_dir / "backups", std::move(s)));
  } catch (const std::exception& e) {
    return db_error(e.what());
  }
}

Status Db::write(const std::vector<Write>& writes) {
  std::lock_guard lock(mutex_);
  Statements& s = *conn_;
  auto undo = [&s] {
    // Only an open transaction is rolled back; a failed BEGIN left none.
    if (!s.conn.in_transaction()) return;
    try {
      s.run(s.rollback, "ROLLBACK");
    } catch (const std::exception& e) {
      std::fprintf(stderr, "study database: rollback failed: %s\n", e.what());
    }
  };
  try {
    // Take the write lock now: a deferred transaction that reads first cannot
    // wait for the usage ledger's writer and would fail at once.
    s.run(s.begin, "BEGIN IMMEDIATE");
    Batch batch(s, now_ms());
    for (const Write& w : writes) std::visit(batch, w);
    s.run(s.commit, "COMMIT");
    return {};
  } catch (const MissingField& e) {
    undo();
    return tavelo::err(std::string("資料缺少欄位 ") + e.name);
  } catch (const std::exception& e) {
    undo();
    return db_error(e.what());
  }
}

Result<std::string> Db::snapshot() {
  std::lock_guard lock(mutex_);
  try {
    std::string out = build_snapshot(*conn_, SnapshotWriter::kWhole, last_snapshot_size_);
    last_snapshot_size_ = out.size();
    return out;
  } catch (const std::exception& e) {
    return db_error(e.what());
  }
}

struct Db::Split {
  std::string token;
  std::vector<std::optional<std::string>> parts;  // made so far; taken ones are reset
  std::vector<std::pair<size_t, PartAnswer>> waiting;
  bool done = false;
  std::string error;  // the build's message, when it failed
};

std::string Db::split_open() {
  std::vector<PartAnswer> dropped;
  std::string token;
  {
    std::lock_guard lock(split_mutex_);
    token = std::to_string(++last_split_);
    // A page that went away never takes its parts: only the newest few stay.
    if (splits_.size() >= kHeldSplits) {
      for (auto& [part, answer] : splits_.front()->waiting) dropped.push_back(std::move(answer));
      splits_.erase(splits_.begin());
    }
    splits_.push_back(std::make_unique<Split>());
    splits_.back()->token = token;
  }
  for (auto& answer : dropped) answer(tavelo::err(kNoSuchPart));
  return token;
}

Status Db::split_build(std::string_view token, size_t part_size) {
  // Hands what is ready to those waiting for it, outside the lock.
  auto settle = [&](auto&& change) {
    std::vector<std::pair<PartAnswer, Result<std::optional<std::string>>>> ready;
    {
      std::lock_guard lock(split_mutex_);
      auto it = std::find_if(splits_.begin(), splits_.end(), [&](const auto& s) { return s->token == token; });
      if (it == splits_.end()) return;  // let go of: nobody takes its parts
      Split& split = **it;
      change(split);
      auto& waiting = split.waiting;
      for (auto w = waiting.begin(); w != waiting.end();) {
        size_t part = w->first;
        if (!split.error.empty()) {
          ready.emplace_back(std::move(w->second), tavelo::err(split.error));
        } else if (part < split.parts.size()) {
          // a part asked for twice goes to the first asker only
          if (split.parts[part]) {
            ready.emplace_back(std::move(w->second), std::optional<std::string>(std::move(*split.parts[part])));
            split.parts[part].reset();
          } else {
            ready.emplace_back(std::move(w->second), tavelo::err(kNoSuchPart));
          }
        } else if (split.done) {
          ready.emplace_back(std::move(w->second), std::optional<std::string>());
        } else {
          ++w;
          continue;
        }
        w = waiting.erase(w);
      }
    }
    for (auto& [answer, result] : ready) answer(std::move(result));
  };
  auto publish = [&](std::string part) {
    settle([&](Split& split) { split.parts.emplace_back(std::move(part)); });
  };
  std::string last, error;
  {
    std::lock_guard lock(mutex_);
    try {
      last = build_snapshot(*conn_, std::max<size_t>(part_size, 1), 0, publish);
    } catch (const std::exception& e) {
      error = db::err(e.what());
    }
  }
  settle([&](Split& split) {
    if (error.empty()) split.parts.emplace_back(std::move(last));
    else split.error = error;
    split.done = true;
  });
  if (!error.empty()) return tavelo::err(error);
  return {};
}

void Db::split_take(std::string_view token, size_t part, PartAnswer answer) {
  Result<std::optional<std::string>> result = tavelo::err(kNoSuchPart);
  {
    std::lock_guard lock(split_mutex_);
    auto it = std::find_if(splits_.begin(), splits_.end(), [&](const auto& s) { return s->token == token; });
    if (it != splits_.end()) {
      Split& split = **it;
      if (!split.error.empty()) {
        result = tavelo::err(split.error);
      } else if (part < split.parts.size()) {
        if (split.parts[part]) {
          result = std::optional<std::string>(std::move(*split.parts[part]));
          split.parts[part].reset();
        }
      } else if (split.done) {
        result = std::optional<std::string>();
      } else {
        split.waiting.emplace_back(part, std::move(answer));
        return;
      }
    }
  }
  answer(std::move(result));
}

// ---- command bodies -------------------------------------------------------------

Result<std::string> db_snapshot(Db& db) { return db.snapshot(); }

Status db_write(Db& db, const json& writes) {
  auto list = read_writes(writes);
  if (!list) return tavelo::err(list.error());
  return db.write(*list);
}

Result<std::string> db_backup(Db& db, std::string_view name, std::string_view content) {
  try {
    if (!valid_backup_name(name)) return tavelo::err("備份檔名不合法");
    const fs::path& dir = db.backups();
    if (std::error_code ec = make_private_dir(dir)) return db_error(ec.message());

    // Written beside its final name and renamed over it, so a crash never
    // leaves a half-written file in place of the only copy of a lexicon.
    // The underscore keeps the temporary name out of the allowed names.
    const fs::path target = dir / fs::path(std::string(name));
    std::string tmp = (dir / ".tmp_XXXXXX").string();
    int fd = ::mkstemp(tmp.data());  // creates the file with mode 0600
    if (fd < 0) return db_error(os_text(errno));
    bool ok = write_all(fd, content) && ::fsync(fd) == 0;
    int e = errno;
    if (::close(fd) != 0 && ok) {
      ok = false;
      e = errno;
    }
    if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) {
      ok = false;
      e = errno;
    }
    if (!ok) {
      ::unlink(tmp.c_str());
      return db_error(os_text(e));
    }
    if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY); dfd >= 0) {
      ::fsync(dfd);  // makes the rename itself durable; best effort
      ::close(dfd);
    }
    return target.string();
  } catch (const std::exception& e) {
    return db_error(e.what());
  }
}

}  // namespace tavelo::db
