/*
 * Tests the command table: each command name appears once with its expected dispatch mode, and
 * calls through a test harness match names exactly and reject bad arguments with exact messages.
 * The first test checks the table against a fixed list of name and mode pairs. The second builds a
 * harness from a copy of the table and compares the error texts it returns.
 */
#include "app/commands.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <set>

namespace klov {
namespace {

// The harness is built from a vector, so the table's entries are copied into one.
std::vector<Command> full_table() {
    auto table = command_table();
    return {table.begin(), table.end()};
}

TEST(CommandTable, HoldsEveryCommandOnceInItsMode) {
    const std::pair<const char*, Mode> expected[] = {
        {"open_workspace", Mode::InTask},
        {"pick_workspace", Mode::DialogThread},
        {"list_notes", Mode::InTask},
        {"create_note", Mode::InTask},
        {"read_note", Mode::InTask},
        {"write_note", Mode::InTask},
        {"delete_note", Mode::InTask},
        {"hard_delete_note", Mode::InTask},
        {"list_trashed_notes", Mode::InTask},
        {"restore_note", Mode::InTask},
        {"purge_trashed_note", Mode::InTask},
        {"search_notes", Mode::InTask},
        {"reveal_note", Mode::InTask},
        {"get_session", Mode::InTask},
        {"save_session", Mode::InTask},
        {"save_tab_state", Mode::InTask},
        {"set_active_tab", Mode::InTask},
        {"remove_tab_state", Mode::InTask},
        {"read_file", Mode::BlockingPool},
        {"write_file", Mode::BlockingPool},
        {"open_folder", Mode::BlockingPool},
        {"get_metadata", Mode::BlockingPool},
        {"pick_folder", Mode::DialogThread},
        {"start_watching", Mode::InTask},
        {"stop_watching", Mode::InTask},
        {"open_large_file", Mode::BlockingInPlace},
        {"read_line_range", Mode::BlockingInPlace},
        {"read_byte_range", Mode::BlockingInPlace},
        {"close_large_file", Mode::InTask},
    };
    auto table = command_table();
    // Together with the unique-name count and the lookup of each expected name, equal sizes prove
    // the table holds exactly these commands.
    ASSERT_EQ(table.size(), std::size(expected));
    std::set<std::string_view> names;
    for (const auto& command : table)
        names.insert(command.name);
    EXPECT_EQ(names.size(), table.size());
    for (auto [name, mode] : expected) {
        // Searched by the projected name field, so each expected pair is checked wherever it sits
        // in the table.
        auto it = std::ranges::find(table, std::string_view(name), &Command::name);
        ASSERT_NE(it, table.end()) << name;
        EXPECT_EQ(it->mode, mode) << name;
    }
}

TEST(CommandTable, NamesMatchExactlyAndTheStateStartsEmpty) {
    test::Harness h(full_table());
    // Before any open_workspace the workspace slot is empty.
    EXPECT_EQ(h.call("read_note", R"({"id":"x"})").error(), "no workspace open");
    EXPECT_EQ(h.call("Read_note", R"({"id":"x"})").error(), "Command Read_note not found");
    // The trailing space is kept in the message, which is why it shows two spaces before "not".
    EXPECT_EQ(h.call("read_note ", R"({"id":"x"})").error(), "Command read_note  not found");
    // -1 fails decoding as an unsigned 64-bit line number before any large-file lookup runs.
    EXPECT_EQ(
        h.call("read_line_range", R"({"path":"/none","startLine":-1,"endLine":0})").error(),
        "invalid args `startLine` for command `read_line_range`: invalid value: the integer -1 is out of "
        "range for u64");
    // Valid arguments reach the handler, which fails only because /none was never opened.
    EXPECT_EQ(h.call("read_line_range", R"({"path":"/none","startLine":0,"endLine":0})").error(),
              "no large file open: /none");
    EXPECT_EQ(h.call("write_note", R"({"id":"x","content":"","expectedMtimeMs":1.5})").error(),
              "invalid args `expectedMtimeMs` for command `write_note`: invalid type: found the number 1.5, "
              "expected an integer (i64) written without fraction or exponent");
}

} // namespace
} // namespace klov
