// The "writes" list of db_write, as any page could send it: read, applied to a
// real database, and read back. Whatever a batch stored, the next snapshot
// must still be readable JSON: a stored document the snapshot cannot render
// would keep the learner's data from loading at every start.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>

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
  // Read as the transport reads every call's body.
  auto value = fw::parse_call_body(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  auto writes = tavelo::db::read_writes(std::move(*value));
  if (!writes) return 0;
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
