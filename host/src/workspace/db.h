// A thin layer over SQLite: connections, bound statements, typed rows and transactions.
#pragma once

#include "lib/command_error.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace klov {

// Every database failure reaches the page as "sqlite: " followed by SQLite's own message, or by this layer's
// description when the failure is ours (no row, a value of the wrong type).
CommandError sqlite_error(std::string_view text);

// One result row. A read of the wrong type (or a NULL where a value is required) yields an empty value and
// remembers the first such failure; the query that handed out the row then answers that failure instead of
// the row's value, so a row function can read its columns plainly.
class Row {
  public:
    explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}

    std::int64_t i64(int column) const;
    // An integer column is read as its value converted to a float.
    double f64(int column) const;
    std::string text(int column) const;
    std::optional<std::string> optional_text(int column) const;
    std::string blob(int column) const;
    std::optional<std::int64_t> optional_i64(int column) const;

    const std::optional<CommandError>& error() const { return error_; }

  private:
    bool is_null(int column) const;
    bool check(int column, bool ok, const char* wanted) const;

    sqlite3_stmt* stmt_;
    mutable std::optional<CommandError> error_;
};

// A bound parameter value; numbered parameters ?1, ?2, ... take the values in order.
using Param = std::variant<std::nullptr_t, std::int64_t, double, std::string_view>;

inline Param to_param(std::nullptr_t) {
    return nullptr;
}
inline Param to_param(std::nullopt_t) {
    return nullptr;
}
inline Param to_param(std::int64_t v) {
    return v;
}
inline Param to_param(int v) {
    return std::int64_t{v};
}
inline Param to_param(double v) {
    return v;
}
inline Param to_param(std::string_view v) {
    return v;
}
inline Param to_param(const std::string& v) {
    return std::string_view(v);
}
inline Param to_param(const char* v) {
    return std::string_view(v);
}
template <class T> Param to_param(const std::optional<T>& v) {
    if (!v)
        return nullptr;
    return to_param(*v);
}

// Settings of SQLite for the whole process, made once, before its first use (the first open makes them too).
void prepare_sqlite();

// One SQLite connection: read-write, created when missing, URI file names, no SQLite-level mutex (the caller
// serialises all use), busy timeout 5000 ms. No PRAGMA is issued. Statements are prepared through a cache of
// 16 kept by their SQL text, the least recently used one finalized first.
class Db {
  public:
    static constexpr std::size_t STATEMENT_CACHE_SIZE = 16;
    static constexpr int BUSY_TIMEOUT_MS = 5000;
    // How much of the file a read-only connection maps; SQLite lowers it to its own bound.
    static constexpr std::int64_t READ_ONLY_MMAP_BYTES = std::int64_t{1} << 32;

    static Result<Db> open(const std::string& path);
    // A read-only connection to an existing database file, the path taken as a plain file name, with its file
    // read through memory mapping (a large read then costs no copy through the small page cache); otherwise
    // as open.
    static Result<Db> open_read_only(const std::string& path);

    Db(Db&& other) noexcept;
    Db& operator=(Db&& other) noexcept;
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    ~Db();

    // Runs a script of several statements, without parameters and without the cache.
    Result<void> exec(const std::string& sql);

    // Runs one statement to its end.
    template <class... P> Result<void> execute(std::string_view sql, const P&... params) {
        return run(sql, {to_param(params)...}, nullptr);
    }

    // The first row through row_fn (a function of const Row& answering a value); no row fails with "sqlite:
    // Query returned no rows".
    template <class F, class... P>
    auto query_row(std::string_view sql, F row_fn, const P&... params)
        -> Result<std::invoke_result_t<F, const Row&>> {
        using T = std::invoke_result_t<F, const Row&>;
        std::optional<T> value;
        auto done = run(sql, {to_param(params)...}, [&](const Row& row) {
            value.emplace(row_fn(row));
            return false;
        });
        if (!done)
            return std::unexpected(done.error());
        if (!value)
            return std::unexpected(sqlite_error("Query returned no rows"));
        return std::move(*value);
    }

    // Every row through row_fn, in the order SQLite returns them; any failing row fails the whole query.
    template <class F, class... P>
    auto query(std::string_view sql, F row_fn, const P&... params)
        -> Result<std::vector<std::invoke_result_t<F, const Row&>>> {
        std::vector<std::invoke_result_t<F, const Row&>> rows;
        auto done = run(sql, {to_param(params)...}, [&](const Row& row) {
            rows.push_back(row_fn(row));
            return true;
        });
        if (!done)
            return std::unexpected(done.error());
        return rows;
    }

    // Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t changes() const;
    // True between BEGIN and COMMIT/ROLLBACK (the connection is not in autocommit mode).
    bool in_transaction() const;
    // The connection itself, for what this layer does not wrap (registering functions, pointer parameters).
    sqlite3* handle() const { return db_; }

    // Runs body (answering Result<void>) between "BEGIN DEFERRED" and "COMMIT". A failing BEGIN answers its
    // error and runs nothing. Afterwards, success or not, a transaction still open is rolled back (that
    // rollback's own failure is ignored), so a failed body or COMMIT leaves the database as it was.
    template <class F> Result<void> deferred_transaction(F body) {
        if (auto begun = execute("BEGIN DEFERRED"); !begun)
            return begun;
        Result<void> result = body();
        if (result)
            result = execute("COMMIT");
        if (in_transaction())
            (void)execute("ROLLBACK");
        return result;
    }

  private:
    friend struct StatementLease;
    struct CacheEntry {
        std::string sql;
        sqlite3_stmt* stmt;
    };

    explicit Db(sqlite3* db) : db_(db) {}
    static Result<Db> open_with(const std::string& path, int flags);
    void close();
    // A statement from the cache, or freshly prepared on a miss. While lent out it is not in the cache, so no
    // eviction can finalize it under its user; give_back resets it and returns it.
    Result<sqlite3_stmt*> take(std::string_view sql);
    void give_back(std::string_view sql, sqlite3_stmt* stmt);
    CommandError last_error() const;
    // Steps the statement with the given parameters; on_row answers whether to go on to the next row.
    Result<void> run(std::string_view sql, std::initializer_list<Param> params,
                     const std::function<bool(const Row&)>& on_row);

    sqlite3* db_ = nullptr;
    std::list<CacheEntry> cache_; // most recently used first
};

} // namespace klov
