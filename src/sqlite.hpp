#pragma once
// A small RAII layer over the SQLite C API. Failures throw sqlite::Error carrying
// SQLite's own message; modules catch it at their command bodies.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace tavelo::sqlite {

class Error : public std::runtime_error {
 public:
  Error(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  // The primary result code (SQLITE_BUSY, SQLITE_CONSTRAINT, ...).
  int code() const { return code_; }

 private:
  int code_;
};

enum class Type { integer, real, text, blob, null };

class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are 1-based, as in the SQL text (?1, ?2 ...).
  // Text is bound without copying: it must stay alive until the next step().
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view text);
  Statement& bind_null(int index);

  // Runs one step: true when a row is ready, false when the statement is done.
  bool step();
  // Runs a statement that returns no rows (or whose rows are not wanted) to its end.
  void run();
  // Ends the current run and clears the bindings, so the statement holds no lock.
  void reset() noexcept;

  // Columns are 0-based. Text stays valid until the next step() or reset().
  Type column_type(int column) const;
  std::int64_t column_int64(int column) const;
  double column_double(int column) const;
  std::string_view column_text(int column) const;

  bool valid() const { return stmt_ != nullptr; }

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  [[noreturn]] void fail(int rc) const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// Resets a statement when the scope ends, whether the run finished or threw.
class Use {
 public:
  explicit Use(Statement& s) : s_(s) {}
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;
  ~Use() { s_.reset(); }
  Statement* operator->() { return &s_; }
  Statement& operator*() { return s_; }

 private:
  Statement& s_;
};

class Connection {
 public:
  Connection() = default;
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Opens read-write, creating the file when missing.
  static Connection open(const std::filesystem::path& file);

  void busy_timeout(int milliseconds);
  // Runs a fixed batch of statements written by us (pragmas, schema). Never pass outside text.
  void exec(const char* sql);
  // Prepares exactly one statement; SQL holding more than one is refused.
  Statement prepare(std::string_view sql);
  // True while a transaction is open (the connection is not in autocommit mode).
  bool in_transaction() const;

  sqlite3* handle() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  [[noreturn]] void fail(int rc) const;

  sqlite3* db_ = nullptr;
};

}  // namespace tavelo::sqlite
