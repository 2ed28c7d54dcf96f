/*
 * Wraps SQLite connections and statements in move-only owners and turns failing result codes into
 * exceptions. A Connection prepares a Statement, which is bound, stepped, read while a row is
 * ready, and reset before its next use. The Statement only borrows the connection pointer, to
 * fetch error messages, and owns nothing but its own handle.
 */
#include "sqlite.hpp"

#include <sqlite3.h>

#include <utility>

namespace tavelo::sqlite {

namespace {

// Semicolons count as blank, so "SELECT 1;;" passes, but a comment after the semicolon does not.
bool only_blank(const char* p, const char* end) {
  for (; p < end && *p; ++p) {
    if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && *p != ';') return false;
  }
  return true;
}

}  // namespace

// ---- Statement ----------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  // Without this test a self-move would finalize the very statement it is meant to keep.
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

// Finalizing a null statement does nothing, so default-built and moved-from objects can be
// destroyed as well.
Statement::~Statement() { sqlite3_finalize(stmt_); }

// The low byte of an extended code is its primary code: 2067, a unique constraint failure, becomes
// 19, SQLITE_CONSTRAINT.
void Statement::fail(int rc) const {
  // The connection's message describes the latest failure, with its details
  // ("UNIQUE constraint failed: words.id"); the code alone would lose them.
  throw Error(rc & 0xff, sqlite3_errmsg(db_));
}

Statement& Statement::bind(int index, std::int64_t value) {
  if (int rc = sqlite3_bind_int64(stmt_, index, value); rc != SQLITE_OK) fail(rc);
  return *this;
}

Statement& Statement::bind(int index, double value) {
  if (int rc = sqlite3_bind_double(stmt_, index, value); rc != SQLITE_OK) fail(rc);
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  // A null data pointer would bind SQL NULL; an empty text must stay an empty text.
  const char* data = text.data() ? text.data() : "";
  // The length is passed along, so the view needs no closing zero byte.
  int rc = sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_STATIC, SQLITE_UTF8);
  if (rc != SQLITE_OK) fail(rc);
  return *this;
}

Statement& Statement::bind_null(int index) {
  if (int rc = sqlite3_bind_null(stmt_, index); rc != SQLITE_OK) fail(rc);
  return *this;
}

// A row and the end are the two normal results. Others, such as SQLITE_BUSY, throw.
bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(rc);
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() noexcept {
  if (!stmt_) return;
  // The result is ignored because sqlite3_reset only repeats the error of the last step, which
  // step has already thrown. Throwing here would also end the process, since the function is
  // noexcept.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

Type Statement::column_type(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER: return Type::integer;
    case SQLITE_FLOAT: return Type::real;
    case SQLITE_TEXT: return Type::text;
    case SQLITE_BLOB: return Type::blob;
    default: return Type::null;
  }
}

std::int64_t Statement::column_int64(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::column_double(int column) const { return sqlite3_column_double(stmt_, column); }

std::string_view Statement::column_text(int column) const {
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (!p) {
    // NULL, or out of memory while converting the value to text.
    if (sqlite3_errcode(db_) == SQLITE_NOMEM) fail(SQLITE_NOMEM);
    return {};
  }
  // The length is asked for after the text, because fetching the text may convert the value and
  // change its byte count.
  return {p, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))};
}

// ---- Connection ---------------------------------------------------------------

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

// sqlite3_close_v2 puts off the real close until the remaining statements are finalized, so a
// Statement may be destroyed after its Connection.
Connection::~Connection() { sqlite3_close_v2(db_); }

void Connection::fail(int rc) const { throw Error(rc & 0xff, sqlite3_errmsg(db_)); }

Connection Connection::open(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  Connection conn(db);  // closes the handle on every path, also after a failed open
  if (rc != SQLITE_OK) {
    // A null handle means SQLite could not allocate the connection, so there is none to ask for a
    // message.
    if (!db) throw Error(rc, sqlite3_errstr(rc));
    conn.fail(rc);
  }
  return conn;
}

void Connection::busy_timeout(int milliseconds) {
  if (int rc = sqlite3_busy_timeout(db_, milliseconds); rc != SQLITE_OK) fail(rc);
}

// Execution stops at the first failing statement. Earlier ones keep their effect unless the batch
// runs inside a transaction that is rolled back.
void Connection::exec(const char* sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    // Copied first, because the message belongs to SQLite and is freed before the throw.
    std::string text = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    throw Error(rc & 0xff, text);
  }
}

Statement Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                              &stmt, &tail);
  // Owned from here on, so the throws below still finalize the statement.
  Statement s(db_, stmt);
  if (rc != SQLITE_OK) fail(rc);
  // Blank or comment-only SQL compiles without an error but yields no statement.
  if (!stmt) throw Error(SQLITE_MISUSE, "empty statement");
  if (!only_blank(tail, sql.data() + sql.size())) {
    throw Error(SQLITE_MISUSE, "more than one statement in one prepare");
  }
  return s;
}

bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

}  // namespace tavelo::sqlite
