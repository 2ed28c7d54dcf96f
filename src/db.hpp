#pragma once
// The study database: the learner's words, cards, days, corrections, talks,
// edit history and named documents in tavelo.db, written in batches and read
// back as one snapshot.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "result.hpp"

namespace tavelo::db {

// "資料庫錯誤：" followed by the library's own text.
std::string err(std::string_view library_text);

// ---- write operations -------------------------------------------------------

// A member of a document that the store reads by name (a word's id, a card's
// due date, ...), as the document gave it.
struct Field {
  enum class Kind : unsigned char { string, whole, other };
  std::string_view name;  // one of the names the store reads
  Kind kind = Kind::other;
  std::string text;        // Kind::string
  std::int64_t number = 0;  // Kind::whole: a whole number in the signed 64-bit range
};

// A document as the store keeps it: the JSON writer's rendering of it
// (compact, object keys sorted) and the members the store reads.
struct Doc {
  enum class Type : unsigned char { null, boolean, number, string, array, object };
  Type type = Type::null;
  std::string text = "null";
  std::string str;                  // Type::string: its value
  std::optional<std::int64_t> whole;  // a whole number in the signed 64-bit range
  std::vector<Field> fields;  // Type::object
  // A document a native caller built that the writer cannot render (a string
  // that is not UTF-8): the writer's complaint, raised when the batch reaches it.
  std::string fault;

  bool is_null() const { return type == Type::null; }
};

// Object members in ascending key order, each key once.
using Keyed = std::vector<std::pair<std::string, Doc>>;

struct PutWords {
  std::vector<Doc> words;  // objects
  bool reorder = false;
};
struct SetDeleted {
  std::vector<std::string> ids;
  bool deleted = false;
};
struct PutHistory {
  Doc entry;  // object
};
struct PutDay {
  std::string day;
  std::int64_t items = 0;
  std::int64_t right = 0;
  std::int64_t talks = 0;
};
struct PutCard {
  std::string word_id;
  Doc card;  // object
};
struct AddCorrection {
  std::string said;
  std::string better;
  std::int64_t at = 0;
};
struct AddTalk {
  std::string title;
  std::int64_t at = 0;
};
struct SetMeta {
  std::string key;
  Doc value;  // any value, null included
};
struct ReplaceLexicon {
  std::vector<Doc> words;  // objects
  std::vector<std::string> tombstones;
  Keyed cards;  // word id -> card object
  bool clear_history = false;
};
struct ReplaceStudy {
  Keyed days;                    // day -> object
  Keyed cards;                   // word id -> card object
  std::vector<Doc> corrections;  // objects, newest first
  std::vector<Doc> talks;        // objects, newest first
};

using Write = std::variant<PutWords, SetDeleted, PutHistory, PutDay, PutCard, AddCorrection, AddTalk,
                           SetMeta, ReplaceLexicon, ReplaceStudy>;

// Reads every element of the "writes" argument before anything is written.
// The error is the reader's complaint alone (which element, which member, what
// is wrong); the command bridge wraps it in its invalid-argument text.
Result<std::vector<Write>> read_writes(const nlohmann::json& writes);

// The body of a db_write call as the page sends it, {"writes": [...]}, read
// straight from its text in one pass: the same list read_writes gives for the
// parsed body, and the same refusals.
struct BodyWrites {
  enum class Fault { none, not_json, no_writes, unreadable };
  Fault fault = Fault::none;
  std::string complaint;  // Fault::unreadable: what read_writes would say
  std::vector<Write> writes;
};
BodyWrites read_body_writes(std::string_view body);

// ---- the database ---------------------------------------------------------

// One part of a split snapshot, or none once past its last part.
using PartAnswer = std::function<void(Result<std::optional<std::string>>)>;

// About this many characters of JSON make one part.
inline constexpr size_t kSnapshotPart = size_t{2} << 20;
// What a part request gets when its snapshot is no longer held.
inline constexpr const char* kNoSuchPart = "snapshot part not held";

namespace detail {
struct Statements;
}

class Db {
 public:
  // Creates the data folder when missing and opens (or creates) tavelo.db in it.
  static Result<std::unique_ptr<Db>> open(const std::filesystem::path& data_dir);

  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Applies the whole list in one transaction: all of it lands or none of it.
  Status write(const std::vector<Write>& writes);
  // The Snapshot record as compact JSON text, its members in declared order.
  Result<std::string> snapshot();
  // The same record cut into parts, handed out as they are made: JSON objects
  // with the record's members in order, a list going on from one part into
  // the next. split_open names a split; split_build reads the record at one
  // moment (the batches wait) and hands each part to whoever asked for it.
  // split_take answers at once when the part is made, when the split is past
  // its end (none) or failed (the build's message), else as soon as it is made.
  // Each part is handed out once; only the newest few splits are held.
  std::string split_open();
  Status split_build(std::string_view token, size_t part_size = kSnapshotPart);
  void split_take(std::string_view token, size_t part, PartAnswer answer);

  // Where backup files go; created when the first backup is written.
  const std::filesystem::path& backups() const { return backups_; }

 private:
  Db(std::filesystem::path backups, std::unique_ptr<detail::Statements> conn);

  std::filesystem::path backups_;
  std::mutex mutex_;  // held by a batch or a snapshot from its first statement to its last
  std::unique_ptr<detail::Statements> conn_;
  size_t last_snapshot_size_ = 0;  // the next snapshot reserves about this much

  struct Split;
  static constexpr size_t kHeldSplits = 4;  // one for each window starting at once, and spares
  std::mutex split_mutex_;
  std::vector<std::unique_ptr<Split>> splits_;  // oldest first
  std::uint64_t last_split_ = 0;
};

// ---- command bodies ---------------------------------------------------------
// None of these throws.

// db_snapshot: the Snapshot as JSON text, to be answered as it is.
Result<std::string> db_snapshot(Db& db);
// db_write: reads "writes", then applies it. A list that cannot be read returns
// the reader's complaint; the command bridge should call read_writes itself to
// answer that case with its own invalid-argument wording.
Status db_write(Db& db, const nlohmann::json& writes);
// db_backup: writes "content" as the file "name" in the backups folder and
// returns the file's full path.
Result<std::string> db_backup(Db& db, std::string_view name, std::string_view content);

}  // namespace tavelo::db
