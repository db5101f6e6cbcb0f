// The SQLite connection, its statements and rows, and the errors they answer.
#include "workspace/db.h"

#include <fmt/format.h>
#include <sqlite3.h>

namespace klov {

// Every SQLite failure reaches the page as a message error prefixed "sqlite: ".
CommandError sqlite_error(std::string_view text) {
    return message_error(fmt::format("sqlite: {}", text));
}

namespace {

// Names a column's storage class for the type-mismatch message; any other value, SQLITE_NULL
// included, reads "Null".
const char* type_name(int type) {
    switch (type) {
    case SQLITE_INTEGER:
        return "Integer";
    case SQLITE_FLOAT:
        return "Real";
    case SQLITE_TEXT:
        return "Text";
    case SQLITE_BLOB:
        return "Blob";
    default:
        return "Null";
    }
}

} // namespace

// Row

bool Row::is_null(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

// Keeps only the first failure of a row: once error_ is set, later checks return `ok` without
// overwriting it. A column outside the result gets the index message rather than the type message.
bool Row::check(int column, bool ok, const char* wanted) const {
    if (ok || error_)
        return ok;
    if (column < 0 || column >= sqlite3_column_count(stmt_)) {
        error_ = sqlite_error(fmt::format("Invalid column index: {}", column));
        return false;
    }
    const char* name = sqlite3_column_name(stmt_, column);
    error_ = sqlite_error(fmt::format("Invalid column type {} at index: {}, name: {} (expected {})",
                                      type_name(sqlite3_column_type(stmt_, column)), column, name ? name : "",
                                      wanted));
    return false;
}

// Only a stored integer is accepted; a real or a text holding digits records an error and reads 0.
std::int64_t Row::i64(int column) const {
    if (!check(column, sqlite3_column_type(stmt_, column) == SQLITE_INTEGER, "Integer"))
        return 0;
    return sqlite3_column_int64(stmt_, column);
}

// Integers are accepted too and converted: a stored 3 reads 3.0.
double Row::f64(int column) const {
    int type = sqlite3_column_type(stmt_, column);
    if (!check(column, type == SQLITE_FLOAT || type == SQLITE_INTEGER, "Real"))
        return 0.0;
    return sqlite3_column_double(stmt_, column);
}

// The text is built from its byte count rather than from its terminator, so embedded NUL bytes are
// kept; a null pointer reads as the empty text.
std::string Row::text(int column) const {
    if (!check(column, sqlite3_column_type(stmt_, column) == SQLITE_TEXT, "Text"))
        return {};
    auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

// A zero-length blob can come back as a null pointer, hence the empty-text fallback.
std::string Row::blob(int column) const {
    if (!check(column, sqlite3_column_type(stmt_, column) == SQLITE_BLOB, "Blob"))
        return {};
    auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    return std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

// A NULL column gives nullopt; a column outside the result falls through to text(), which records
// the index error.
std::optional<std::string> Row::optional_text(int column) const {
    if (column >= 0 && column < sqlite3_column_count(stmt_) && is_null(column))
        return std::nullopt;
    return text(column);
}

std::optional<std::int64_t> Row::optional_i64(int column) const {
    if (column >= 0 && column < sqlite3_column_count(stmt_) && is_null(column))
        return std::nullopt;
    return i64(column);
}

// The statement a running query holds; handed back to the cache however the query ends.
struct StatementLease {
    Db& db;
    std::string_view sql;
    sqlite3_stmt* stmt;
    StatementLease(Db& db, std::string_view sql, sqlite3_stmt* stmt) : db(db), sql(sql), stmt(stmt) {}
    StatementLease(const StatementLease&) = delete;
    StatementLease& operator=(const StatementLease&) = delete;
    // Runs on every way out of run(): a bind failure, a step error, a row error or the callback
    // stopping early.
    ~StatementLease() { db.give_back(sql, stmt); }
};

// Db

Result<Db> Db::open(const std::string& path) {
    // SQLITE_OPEN_NOMUTEX turns off SQLite's per-connection locking, so one connection must not be
    // used by two threads at once.
    return open_with(path,
                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
}

Result<Db> Db::open_read_only(const std::string& path) {
    auto db = open_with(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    if (db) {
        if (auto mapped = db->exec(fmt::format("PRAGMA mmap_size = {}", READ_ONLY_MMAP_BYTES)); !mapped)
            return std::unexpected(mapped.error());
    }
    return db;
}

void prepare_sqlite() {
    // SQLite keeps statistics of its memory behind one lock for the whole process, taken at every
    // allocation: the threads that split a search over its read-only connections would queue on it. Nothing
    // here reads those statistics. The setting only takes before SQLite's first use in the process, so the
    // program makes it before anything else runs, and the first open makes it where there is no program.
    static const bool unlocked_allocation = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    (void)unlocked_allocation;
}

Result<Db> Db::open_with(const std::string& path, int flags) {
    prepare_sqlite();
    sqlite3* handle = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        // Even a failed open usually hands back a handle that carries the message; it must still be closed.
        std::string text = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
        sqlite3_close(handle);
        return std::unexpected(sqlite_error(text));
    }
    // From here the Db owns the handle, so the early return below closes it.
    Db db(handle);
    if (sqlite3_busy_timeout(handle, BUSY_TIMEOUT_MS) != SQLITE_OK)
        return std::unexpected(db.last_error());
    return db;
}

// The source is left with a null handle and a moved-from cache, so its destructor finalizes and
// closes nothing.
Db::Db(Db&& other) noexcept : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {}

Db& Db::operator=(Db&& other) noexcept {
    if (this != &other) {
        // The connection being replaced is closed first, its cached statements with it.
        close();
        db_ = std::exchange(other.db_, nullptr);
        cache_ = std::move(other.cache_);
    }
    return *this;
}

Db::~Db() {
    close();
}

// Statements are finalized before the connection is closed, since sqlite3_close refuses a
// connection with unfinalized statements. A second call finds nothing to do.
void Db::close() {
    for (auto& entry : cache_)
        sqlite3_finalize(entry.stmt);
    cache_.clear();
    if (db_)
        sqlite3_close(db_);
    db_ = nullptr;
}

CommandError Db::last_error() const {
    return sqlite_error(sqlite3_errmsg(db_));
}

// Not cached and may run several statements; the message sqlite3_exec hands back is preferred over
// the connection's.
Result<void> Db::exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        return std::unexpected(sqlite_error(text));
    }
    return {};
}

// A cached statement is removed while in use, so a nested run() of the same text prepares its own
// copy instead of stepping a statement already mid-query.
Result<sqlite3_stmt*> Db::take(std::string_view sql) {
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        if (it->sql == sql) {
            sqlite3_stmt* stmt = it->stmt;
            cache_.erase(it);
            return stmt;
        }
    }
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                           &tail) != SQLITE_OK)
        return std::unexpected(last_error());
    // Text holding only whitespace or comments prepares to no statement.
    if (stmt == nullptr)
        return std::unexpected(sqlite_error("The statement is empty"));
    // One cached statement is one statement: a second one after it would silently never run.
    for (const char* p = tail; p < sql.data() + sql.size(); ++p) {
        // Only whitespace and semicolons may follow: "SELECT 1;\n" passes, "SELECT 1; SELECT 2"
        // fails.
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && *p != ';') {
            sqlite3_finalize(stmt);
            return std::unexpected(sqlite_error("Multiple statements provided"));
        }
    }
    return stmt;
}

void Db::give_back(std::string_view sql, sqlite3_stmt* stmt) {
    // Reset and unbound, so the next take() starts from the first row with no values bound.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    for (auto& entry : cache_) {
        // A nested use of the same text prepared a second copy; one is enough.
        if (entry.sql == sql) {
            sqlite3_finalize(stmt);
            return;
        }
    }
    // The newest goes to the front; past STATEMENT_CACHE_SIZE the statements at the back, those
    // given back longest ago, are finalized.
    cache_.push_front(CacheEntry{std::string(sql), stmt});
    while (cache_.size() > STATEMENT_CACHE_SIZE) {
        sqlite3_finalize(cache_.back().stmt);
        cache_.pop_back();
    }
}

// Binds `params` by position from 1, then steps through the rows, handing each to `on_row` until
// it answers false or the rows run out.
Result<void> Db::run(std::string_view sql, std::initializer_list<Param> params,
                     const std::function<bool(const Row&)>& on_row) {
    auto taken = take(sql);
    if (!taken)
        return std::unexpected(taken.error());
    StatementLease lease{*this, sql, *taken};
    sqlite3_stmt* stmt = lease.stmt;

    int wanted = sqlite3_bind_parameter_count(stmt);
    // The counts must match exactly: two placeholders with three values fail before anything is
    // bound or stepped.
    if (wanted != static_cast<int>(params.size()))
        return std::unexpected(sqlite_error(fmt::format(
            "Wrong number of parameters passed to query. Got {}, needed {}", params.size(), wanted)));
    int index = 1;
    for (const Param& param : params) {
        int rc = std::visit(
            [&](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                // SQLITE_TRANSIENT has SQLite copy the text at binding, so the viewed characters
                // need not outlive this call.
                if constexpr (std::is_same_v<V, std::nullptr_t>)
                    return sqlite3_bind_null(stmt, index);
                else if constexpr (std::is_same_v<V, std::int64_t>)
                    return sqlite3_bind_int64(stmt, index, v);
                else if constexpr (std::is_same_v<V, double>)
                    return sqlite3_bind_double(stmt, index, v);
                else // a null pointer would bind NULL, but an empty view is the empty text
                    return sqlite3_bind_text64(stmt, index, v.data() ? v.data() : "", v.size(),
                                               SQLITE_TRANSIENT, SQLITE_UTF8);
            },
            param);
        if (rc != SQLITE_OK)
            return std::unexpected(last_error());
        ++index;
    }

    for (;;) {
        int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            return {};
        if (rc != SQLITE_ROW)
            return std::unexpected(last_error());
        // Without a callback every row is stepped past, as for a write.
        if (!on_row)
            continue;
        Row row(stmt);
        bool more = on_row(row);
        // Checked after the callback, so a getter that hit the wrong type fails the whole run even
        // when the callback answered true.
        if (row.error())
            return std::unexpected(*row.error());
        if (!more)
            return {};
    }
}

std::int64_t Db::changes() const {
    // Rows changed by the most recent INSERT, UPDATE or DELETE on this connection.
    return sqlite3_changes64(db_);
}

bool Db::in_transaction() const {
    // Autocommit is off only while an explicit BEGIN is open.
    return sqlite3_get_autocommit(db_) == 0;
}

} // namespace klov
