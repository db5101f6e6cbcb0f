/*
 * Tests the SQLite connection wrapper `Db`, each on a fresh database file in a temporary folder.
 * Values bind and read back through `Row` accessors, and `query` builds its result by running the
 * callback on each row. Failures come back as `CommandError` messages of the form "sqlite: " plus
 * the error text, whether they come from SQL, from binding or from reading a column as the wrong
 * type. Further tests cover the statement cache, deferred transactions, the busy timeout on a
 * locked file and moving a connection.
 */
#include "workspace/db.h"

#include "test_support.h"

#include <fstream>
#include <gtest/gtest.h>

namespace klov {
namespace {

struct DbTest : ::testing::Test {
    test::TempDir dir;
    // `open_db` can be called again to open a second connection to the same file, as the locking
    // test does.
    Db db = open_db();

    Db open_db() {
        auto opened = Db::open((dir.path / "test.db").string());
        EXPECT_TRUE(opened) << opened.error().message();
        return std::move(*opened);
    }

    std::int64_t count(const std::string& table) {
        auto n = db.query_row("SELECT COUNT(*) FROM " + table, [](const Row& row) { return row.i64(0); });
        EXPECT_TRUE(n) << n.error().message();
        // A failed count records the failure and answers -1.
        return n.value_or(-1);
    }
};

TEST_F(DbTest, ParametersAndValuesRoundTrip) {
    ASSERT_TRUE(db.exec("CREATE TABLE t (i INTEGER, f REAL, s TEXT, n TEXT);"));
    std::optional<std::string> none;
    std::optional<std::string> some = "x";
    // The minimum int64 is written as -max-1 because 9223372036854775808 does not fit as a
    // literal. The text carries an embedded NUL and is 3 bytes long, and an empty optional binds
    // as NULL.
    ASSERT_TRUE(db.execute("INSERT INTO t VALUES (?1, ?2, ?3, ?4)", std::int64_t{-9223372036854775807 - 1},
                           2.5, std::string("a\0b", 3), none));
    ASSERT_TRUE(db.execute("INSERT INTO t VALUES (?1, ?2, ?3, ?4)", 7, 1.0, "한글", some));
    // `changes()` counts the rows of the last statement, here the single insert.
    EXPECT_EQ(db.changes(), 1);

    struct Values {
        std::int64_t i;
        double f;
        std::string s;
        std::optional<std::string> n;
    };
    auto rows = db.query("SELECT i, f, s, n FROM t ORDER BY rowid", [](const Row& row) {
        return Values{row.i64(0), row.f64(1), row.text(2), row.optional_text(3)};
    });
    ASSERT_TRUE(rows) << rows.error().message();
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].i, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ((*rows)[0].f, 2.5);
    EXPECT_EQ((*rows)[0].s, std::string("a\0b", 3));
    EXPECT_EQ((*rows)[0].n, std::nullopt);
    EXPECT_EQ((*rows)[1].i, 7);
    EXPECT_EQ((*rows)[1].s, "한글");
    EXPECT_EQ((*rows)[1].n, "x");

    // An integer column reads as a float; a NULL reads as none.
    auto as_real = db.query_row(
        "SELECT i FROM t WHERE i = ?1", [](const Row& row) { return row.f64(0); }, 7);
    ASSERT_TRUE(as_real);
    EXPECT_EQ(*as_real, 7.0);
    auto null_int = db.query_row("SELECT NULL", [](const Row& row) { return row.optional_i64(0); });
    ASSERT_TRUE(null_int);
    EXPECT_EQ(*null_int, std::nullopt);

    // An empty view binds the empty text, even one that points nowhere.
    for (std::string_view empty : {std::string_view{}, std::string_view("")}) {
        auto type = db.query_row(
            "SELECT typeof(?1) || ':' || length(?1)", [](const Row& row) { return row.text(0); }, empty);
        ASSERT_TRUE(type) << type.error().message();
        EXPECT_EQ(*type, "text:0");
    }
}

TEST_F(DbTest, FailuresReadAsSqliteMessages) {
    ASSERT_TRUE(db.exec("CREATE TABLE t (k TEXT PRIMARY KEY, v INTEGER);"));
    ASSERT_TRUE(db.execute("INSERT INTO t VALUES ('a', 1)"));

    struct Case {
        const char* what;
        Result<void> result;
        std::string text;
    };
    // `drop` keeps only the error so that results of different value types fit one `Result<void>`
    // list.
    auto drop = [](auto r) -> Result<void> {
        if (!r)
            return std::unexpected(r.error());
        return {};
    };
    std::vector<Case> cases;
    cases.push_back({"no row",
                     drop(db.query_row(
                         "SELECT v FROM t WHERE k = ?1", [](const Row& row) { return row.i64(0); }, "zz")),
                     "sqlite: Query returned no rows"});
    cases.push_back({"syntax", db.execute("SELEC 1"), "sqlite: near \"SELEC\": syntax error"});
    // Inserting 'a' again breaks the primary key on `k`.
    cases.push_back({"constraint", db.execute("INSERT INTO t VALUES (?1, ?2)", "a", 2),
                     "sqlite: UNIQUE constraint failed: t.k"});
    // `exec` runs a batch and stops at its first failing statement, while `execute` refuses more
    // than one statement.
    cases.push_back(
        {"batch", db.exec("CREATE TABLE u (x); CREATE TABLE u (x);"), "sqlite: table u already exists"});
    // Too few arguments fail before running instead of leaving the placeholder NULL.
    cases.push_back({"parameters", db.execute("INSERT INTO t VALUES (?1, ?2)", "b"),
                     "sqlite: Wrong number of parameters passed to query. Got 1, needed 2"});
    cases.push_back(
        {"two statements", db.execute("SELECT 1; SELECT 2"), "sqlite: Multiple statements provided"});
    cases.push_back({"text as integer",
                     drop(db.query_row("SELECT k FROM t", [](const Row& row) { return row.i64(0); })),
                     "sqlite: Invalid column type Text at index: 0, name: k (expected Integer)"});
    cases.push_back({"null as text",
                     drop(db.query_row("SELECT NULL AS n", [](const Row& row) { return row.text(0); })),
                     "sqlite: Invalid column type Null at index: 0, name: n (expected Text)"});
    // `optional_text` accepts NULL but not an integer.
    cases.push_back({"integer as text",
                     drop(db.query("SELECT v FROM t", [](const Row& row) { return row.optional_text(0); })),
                     "sqlite: Invalid column type Integer at index: 0, name: v (expected Text)"});
    for (const auto& c : cases) {
        ASSERT_FALSE(c.result) << c.what;
        EXPECT_EQ(c.result.error().message(), c.text) << c.what;
        // Every failure is a plain message, not another kind of `CommandError`.
        EXPECT_TRUE(std::holds_alternative<CommandError::Message>(c.result.error().error)) << c.what;
    }
}

TEST_F(DbTest, FileThatIsNotADatabase) {
    // The file opens without error, and its 4096 non-database bytes only fail at the first
    // statement.
    std::ofstream(dir.path / "junk.db") << std::string(4096, 'x');
    auto junk = Db::open((dir.path / "junk.db").string());
    ASSERT_TRUE(junk);
    auto ran = junk->exec("CREATE TABLE IF NOT EXISTS t (x);");
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().message(), "sqlite: file is not a database");
}

TEST_F(DbTest, OpenFailureReadsAsSqliteMessage) {
    // The missing parent folders make the open itself fail.
    auto missing = Db::open((dir.path / "no" / "such" / "folder.db").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "sqlite: unable to open database file");
}

// Three rounds of 40 distinct texts make 120 inserts, well past a cache of sixteen. Each x is i +
// 1000*round, so the sum is 3*780 + 40*(0+1000+2000) = 122,340.
TEST_F(DbTest, StatementCacheKeepsWorkingPastSixteenStatements) {
    ASSERT_TRUE(db.exec("CREATE TABLE t (x INTEGER);"));
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 40; ++i) {
            std::string sql = "INSERT INTO t (x) VALUES (?1 + " + std::to_string(i) + ")";
            ASSERT_TRUE(db.execute(sql, 1000 * round)) << sql;
        }
    }
    EXPECT_EQ(count("t"), 120);
    auto sum = db.query_row("SELECT SUM(x) FROM t", [](const Row& row) { return row.i64(0); });
    ASSERT_TRUE(sum);
    EXPECT_EQ(*sum, 3 * (39 * 40 / 2) + 40 * 3000);
}

TEST_F(DbTest, StatementInUseSurvivesEvictionAndReuseOfItsText) {
    ASSERT_TRUE(db.exec("CREATE TABLE t (x INTEGER);"));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(db.execute("INSERT INTO t (x) VALUES (?1)", i));
    const std::string outer_sql = "SELECT x FROM t ORDER BY x";
    // While the outer query is between rows, other work runs 20 distinct statements (more than the cache
    // holds) and the outer text itself; the outer statement must still step on undisturbed.
    auto seen = db.query(outer_sql, [&](const Row& row) {
        std::int64_t x = row.i64(0);
        for (int i = 0; i < 20; ++i) {
            auto v = db.query_row(
                "SELECT ?1 + " + std::to_string(i), [](const Row& r) { return r.i64(0); }, x);
            EXPECT_TRUE(v && *v == x + i);
        }
        // The same text run again mid-step must get its own statement and see all 5 rows.
        auto inner = db.query(outer_sql, [](const Row& r) { return r.i64(0); });
        EXPECT_TRUE(inner && inner->size() == 5);
        return x;
    });
    ASSERT_TRUE(seen) << seen.error().message();
    EXPECT_EQ(*seen, (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
    // The text is in the cache once more and still runs.
    auto again = db.query(outer_sql, [](const Row& r) { return r.i64(0); });
    ASSERT_TRUE(again);
    EXPECT_EQ(again->size(), 5u);
}

TEST_F(DbTest, DeferredTransactionCommitsOrLeavesEverythingAsItWas) {
    ASSERT_TRUE(db.exec("CREATE TABLE t (k TEXT PRIMARY KEY);"));
    ASSERT_TRUE(db.execute("INSERT INTO t VALUES ('keep')"));

    // The callback runs inside BEGIN and COMMIT, where `in_transaction()` is true.
    auto committed = db.deferred_transaction([&]() -> Result<void> {
        EXPECT_TRUE(db.in_transaction());
        if (auto r = db.execute("DELETE FROM t"); !r)
            return r;
        return db.execute("INSERT INTO t VALUES ('a')");
    });
    ASSERT_TRUE(committed) << committed.error().message();
    EXPECT_FALSE(db.in_transaction());
    EXPECT_EQ(count("t"), 1);

    auto failed = db.deferred_transaction([&]() -> Result<void> {
        if (auto r = db.execute("DELETE FROM t"); !r)
            return r;
        if (auto r = db.execute("INSERT INTO t VALUES ('b')"); !r)
            return r;
        // The second 'b' fails, so the DELETE and the first 'b' are rolled back and 'a' remains.
        return db.execute("INSERT INTO t VALUES ('b')");
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "sqlite: UNIQUE constraint failed: t.k");
    EXPECT_FALSE(db.in_transaction());
    auto kept = db.query_row("SELECT k FROM t", [](const Row& row) { return row.text(0); });
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, "a");

    // A BEGIN inside an open transaction fails and rolls back nothing of the outer one.
    ASSERT_TRUE(db.execute("BEGIN"));
    // The nested BEGIN fails, the outer transaction stays open and the test rolls it back itself.
    auto nested = db.deferred_transaction([] { return Result<void>{}; });
    ASSERT_FALSE(nested);
    EXPECT_EQ(nested.error().message(), "sqlite: cannot start a transaction within a transaction");
    EXPECT_TRUE(db.in_transaction());
    ASSERT_TRUE(db.execute("ROLLBACK"));
}

TEST_F(DbTest, LockedDatabaseFailsWithBusyTextAfterTheTimeout) {
    ASSERT_TRUE(db.exec("CREATE TABLE t (x);"));
    Db other = open_db();
    // The second connection's exclusive lock makes `db`'s write wait out the busy timeout and then
    // fail. Once the lock is released, the same write succeeds.
    ASSERT_TRUE(other.execute("BEGIN EXCLUSIVE"));
    auto blocked = db.execute("INSERT INTO t VALUES (1)");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message(), "sqlite: database is locked");
    ASSERT_TRUE(other.execute("ROLLBACK"));
    EXPECT_TRUE(db.execute("INSERT INTO t VALUES (1)"));
}

TEST_F(DbTest, MovedConnectionKeepsItsStatements) {
    ASSERT_TRUE(db.exec("CREATE TABLE t (x);"));
    ASSERT_TRUE(db.execute("INSERT INTO t VALUES (?1)", 1));
    // The moved-to connection keeps the cached insert text and runs it again.
    Db moved = std::move(db);
    ASSERT_TRUE(moved.execute("INSERT INTO t VALUES (?1)", 2));
    auto n = moved.query_row("SELECT COUNT(*) FROM t", [](const Row& row) { return row.i64(0); });
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 2);
}

} // namespace
} // namespace klov
