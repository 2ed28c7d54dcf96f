#pragma once
// The study database: the learner's words, cards, days, corrections, talks,
// edit history and named documents in tavelo.db, written in batches and read
// back as one snapshot.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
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
// Documents are kept as the page sent them and rendered when written.

struct PutWords {
  nlohmann::json words;  // array of objects
  bool reorder = false;
};
struct SetDeleted {
  std::vector<std::string> ids;
  bool deleted = false;
};
struct PutHistory {
  nlohmann::json entry;  // object
};
struct PutDay {
  std::string day;
  std::int64_t items = 0;
  std::int64_t right = 0;
  std::int64_t talks = 0;
};
struct PutCard {
  std::string word_id;
  nlohmann::json card;  // object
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
  nlohmann::json value;  // any value, null included
};
struct ReplaceLexicon {
  nlohmann::json words;  // array of objects
  std::vector<std::string> tombstones;
  nlohmann::json cards;  // object: word id -> card object
  bool clear_history = false;
};
struct ReplaceStudy {
  nlohmann::json days;         // object: day -> object
  nlohmann::json cards;        // object: word id -> card object
  nlohmann::json corrections;  // array of objects, newest first
  nlohmann::json talks;        // array of objects, newest first
};

using Write = std::variant<PutWords, SetDeleted, PutHistory, PutDay, PutCard, AddCorrection, AddTalk,
                           SetMeta, ReplaceLexicon, ReplaceStudy>;

// Reads every element of the "writes" argument before anything is written.
// The error is the reader's complaint alone (which element, which member, what
// is wrong); the command bridge wraps it in its invalid-argument text.
// Pass the value with std::move to keep large batches from being copied.
Result<std::vector<Write>> read_writes(nlohmann::json writes);

// ---- the database ---------------------------------------------------------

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

  // Where backup files go; created when the first backup is written.
  const std::filesystem::path& backups() const { return backups_; }

 private:
  Db(std::filesystem::path backups, std::unique_ptr<detail::Statements> conn);

  std::filesystem::path backups_;
  std::mutex mutex_;  // held by a batch or a snapshot from its first statement to its last
  std::unique_ptr<detail::Statements> conn_;
  size_t last_snapshot_size_ = 0;  // the next snapshot reserves about this much
};

// ---- command bodies ---------------------------------------------------------
// None of these throws.

// db_snapshot: the Snapshot as JSON text, to be answered as it is.
Result<std::string> db_snapshot(Db& db);
// db_write: reads "writes", then applies it. A list that cannot be read returns
// the reader's complaint; the command bridge should call read_writes itself to
// answer that case with its own invalid-argument wording.
Status db_write(Db& db, nlohmann::json writes);
// db_backup: writes "content" as the file "name" in the backups folder and
// returns the file's full path.
Result<std::string> db_backup(Db& db, std::string_view name, std::string_view content);

}  // namespace tavelo::db
