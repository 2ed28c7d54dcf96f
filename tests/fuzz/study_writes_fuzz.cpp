// The list of db_write, as any page could send it: read from its text as the
// command reads it, applied to a real database, and read back. The text must
// read exactly as the parsed tree does (the same list or the same refusal).
// Whatever a batch stored, the next snapshot must still be readable JSON: a
// stored document the snapshot cannot render would keep the learner's data
// from loading at every start.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "../testing/write_list.hpp"
#include "db.hpp"
#include "fw/ipc.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Scratch {
  fs::path dir;
  std::unique_ptr<tavelo::db::Db> db;

  Scratch() {
    char tmpl[] = "/tmp/tavelo-fuzz-XXXXXX";
    if (!::mkdtemp(tmpl)) std::abort();
    dir = tmpl;
    fresh();
  }
  ~Scratch() {
    db.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // A new, empty database, so the tables never grow without bound.
  void fresh() {
    db.reset();
    std::error_code ec;
    fs::remove_all(dir / "data", ec);
    auto r = tavelo::db::Db::open(dir / "data");
    if (!r) {
      std::fprintf(stderr, "could not open the database: %s\n", r.error().c_str());
      std::abort();
    }
    db = std::move(*r);
  }
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input is the list; the page sends it as the body's "writes".
  std::string wrapped = "{\"writes\":";
  wrapped.append(reinterpret_cast<const char*>(data), size);
  wrapped += '}';
  std::string_view body = wrapped;
  std::string by_text = testing_writes::text_reading(body);
  std::string by_tree = testing_writes::tree_reading(body);
  if (by_text != by_tree) {
    std::fprintf(stderr, "the text reads otherwise than the tree:\n%s\n---\n%s\n", by_text.c_str(), by_tree.c_str());
    std::abort();
  }
  if (!fw::check_call_body(body)) return 0;
  auto read = tavelo::db::read_body_writes(body);
  if (read.fault != tavelo::db::BodyWrites::Fault::none) return 0;
  auto* writes = &read.writes;
  Scratch& s = scratch();
  (void)s.db->write(*writes);
  auto snap = s.db->snapshot();
  if (!snap) {
    std::fprintf(stderr, "the snapshot failed after a batch: %s\n", snap.error().c_str());
    std::abort();
  }
  if (!json::accept(*snap)) {
    std::fprintf(stderr, "the snapshot is not JSON\n");
    std::abort();
  }
  if (snap->size() > (1u << 20)) s.fresh();
  return 0;
}
