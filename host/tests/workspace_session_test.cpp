/*
 * Tests the session commands through the dispatcher: how tab and session arguments are decoded and
 * rejected, how a Session turns into JSON and back, and how the stored session behaves. A tab is
 * accepted either as an object or as an array of seven elements, and a session either as an object
 * or as an array of two. save_session replaces the stored list as a whole, renumbering positions
 * and rolling back on failure. save_tab_state, set_active_tab and remove_tab_state change single
 * entries, and get_session reads everything back ordered by position.
 */
#include "workspace_commands_fixture.h"

#include "workspace/session.h"

#include <gtest/gtest.h>

namespace klov {
namespace {

using test::WorkspaceHarness;

// A tab with every field filled in. Each case builds its variant from a copy of it.
const Json kTab = {{"noteId", "n1"}, {"position", 0},  {"cursorLine", 1},
                   {"cursorCol", 2}, {"scrollTop", 3}, {"unsavedContent", "draft"},
                   {"undoLog", "[]"}};

// Both helpers take the object by value, so they hand back a changed copy and kTab itself never
// changes.
Json with(Json object, const std::string& key, Json value) {
    object[key] = std::move(value);
    return object;
}

Json without(Json object, std::initializer_list<std::string> keys) {
    for (const auto& key : keys)
        object.erase(key);
    return object;
}

struct DecodeCase {
    const char* what;
    const char* command;
    const char* key;
    Json value;
    // Empty when the argument decodes; else the decoder's message.
    std::string rejection;
};

// The decoder's message for a number that is not a whole integer. fraction puts the number in
// place of the {}.
const std::string kFraction = "invalid type: found the number {}, expected an integer (i64) written without "
                              "fraction or exponent";

std::string fraction(const std::string& number) {
    std::string text = kFraction;
    return text.replace(text.find("{}"), 2, number);
}

TEST(SessionDecoding, AcceptsAndRejectsAsTheChannelDoes) {
    const std::vector<DecodeCase> cases = {
        {"full tab object", "save_tab_state", "tab", kTab, ""},
        {"texts left out", "save_tab_state", "tab", without(kTab, {"unsavedContent", "undoLog"}), ""},
        {"texts null", "save_tab_state", "tab",
         with(with(kTab, "undoLog", nullptr), "unsavedContent", nullptr), ""},
        {"extra key", "save_tab_state", "tab", with(kTab, "title", "ignored"), ""},
        {"whole scrollTop", "save_tab_state", "tab", with(kTab, "scrollTop", 12), ""},
        {"negative numbers", "save_tab_state", "tab", with(kTab, "position", INT64_MIN), ""},
        {"seven elements", "save_tab_state", "tab", Json::array({"n1", 0, 1, 2, 3, nullptr, nullptr}), ""},
        {"six elements", "save_tab_state", "tab", Json::array({"n1", 0, 1, 2, 3, nullptr}),
         "invalid length 6, expected struct SessionTab with 7 elements"},
        {"eight elements", "save_tab_state", "tab", Json::array({"n1", 0, 1, 2, 3, nullptr, nullptr, 1}),
         "invalid length 8, expected fewer elements in array"},
        {"bad element before the short end", "save_tab_state", "tab", Json::array({5}),
         "field `noteId`: invalid type: found the number 5, expected a string"},
        {"fractional scrollTop", "save_tab_state", "tab", with(kTab, "scrollTop", 12.5),
         "field `scrollTop`: " + fraction("12.5")},
        {"whole number written as float", "save_tab_state", "tab", with(kTab, "scrollTop", 12.0),
         "field `scrollTop`: " + fraction("12.0")},
        {"beyond i64", "save_tab_state", "tab", with(kTab, "cursorLine", UINT64_MAX),
         "field `cursorLine`: invalid value: the integer 18446744073709551615 is out of range for i64"},
        {"number as text", "save_tab_state", "tab", with(kTab, "cursorCol", "2"),
         "field `cursorCol`: invalid type: found the string \"2\", expected an integer (i64)"},
        {"missing fields named in declared order", "save_tab_state", "tab",
         without(kTab, {"scrollTop", "position", "noteId"}), "missing field `noteId`"},
        {"second missing field", "save_tab_state", "tab", without(kTab, {"scrollTop", "cursorLine"}),
         "missing field `cursorLine`"},
        {"a bad value comes before a missing field", "save_tab_state", "tab",
         without(with(kTab, "undoLog", 1), {"noteId"}),
         "field `undoLog`: invalid type: found the number 1, expected a string or null"},
        {"tab of another type", "save_tab_state", "tab", "n1",
         "invalid type: found the string \"n1\", expected struct SessionTab"},
        {"session object", "save_session", "session", {{"tabs", {kTab}}, {"activeTab", "n1"}}, ""},
        {"activeTab left out", "save_session", "session", {{"tabs", Json::array()}}, ""},
        {"session array", "save_session", "session", Json::array({Json::array({kTab}), nullptr}), ""},
        {"tabs missing", "save_session", "session", {{"activeTab", "n1"}}, "missing field `tabs`"},
        {"activeTab of another type",
         "save_session",
         "session",
         {{"tabs", Json::array()}, {"activeTab", 1}},
         "field `activeTab`: invalid type: found the number 1, expected a string or null"},
        {"tabs not a list",
         "save_session",
         "session",
         {{"tabs", Json::object()}},
         "field `tabs`: invalid type: found an object, expected an array of SessionTab"},
        {"one bad tab rejects the whole session",
         "save_session",
         "session",
         {{"tabs", {kTab, with(kTab, "scrollTop", 0.5)}}},
         "field `tabs`: tab 1: field `scrollTop`: " + fraction("0.5")},
        {"empty session array", "save_session", "session", Json::array(),
         "invalid length 0, expected struct Session with 2 elements"},
        {"one-element session array", "save_session", "session", Json::array({Json::array()}),
         "invalid length 1, expected struct Session with 2 elements"},
        {"three-element session array", "save_session", "session", Json::array({Json::array(), nullptr, 1}),
         "invalid length 3, expected fewer elements in array"},
        {"session of another type", "save_session", "session", 7,
         "invalid type: found the number 7, expected struct Session"},
    };
    // No workspace is open: an argument that decodes gets as far as the lock, one that does not is rejected
    // before it.
    test::Harness h(workspace_commands());
    // An argument that decodes fails only at "no workspace open". An argument that does not decode
    // fails with the full prefix naming the key and the command, followed by the decoder's
    // message.
    for (const auto& c : cases) {
        Reply reply = h.call_json(c.command, {{c.key, c.value}});
        ASSERT_FALSE(reply.has_value()) << c.what;
        if (c.rejection.empty())
            EXPECT_EQ(reply.error(), "no workspace open") << c.what;
        else
            EXPECT_EQ(reply.error(), std::string("invalid args `") + c.key + "` for command `" + c.command +
                                         "`: " + c.rejection)
                << c.what;
    }
    // With no arguments at all, the message names the missing required key.
    EXPECT_EQ(
        h.call("save_tab_state").error(),
        "invalid args `tab` for command `save_tab_state`: command save_tab_state missing required key tab");
}

TEST(SessionJson, WritesEveryKeyInDeclaredOrder) {
    Session session{{SessionTab{"n1", 0, 1, 2, 3, std::nullopt, "[]"}}, std::nullopt};
    // Every key is written, with empty optional fields as null.
    EXPECT_EQ(Json(session).dump(),
              R"({"tabs":[{"noteId":"n1","position":0,"cursorLine":1,"cursorCol":2,)"
              R"("scrollTop":3,"unsavedContent":null,"undoLog":"[]"}],"activeTab":null})");
    // What is written reads back the same.
    EXPECT_EQ(read_session_arg(Json(session)), session);
}

const Json kEmptySession = {{"tabs", Json::array()}, {"activeTab", nullptr}};

TEST(Session, FreshWorkspaceHasNone) {
    WorkspaceHarness w;
    EXPECT_EQ(w.ok("get_session"), kEmptySession);
}

TEST(Session, SaveStoresListPlacesAndReplacesTheWhole) {
    WorkspaceHarness w;
    Json first = with(with(kTab, "noteId", "a"), "position", 7);
    Json second = with(with(kTab, "noteId", "b"), "position", 3);
    // The positions given in the tabs (7 and 3) are not kept. The list order decides them, so the
    // tabs are stored at 0 and 1.
    w.ok("save_session", {{"session", {{"tabs", {first, second}}, {"activeTab", "b"}}}});
    Json stored = w.ok("get_session");
    EXPECT_EQ(stored["tabs"][0], with(first, "position", 0));
    EXPECT_EQ(stored["tabs"][1], with(second, "position", 1));
    EXPECT_EQ(stored["activeTab"], "b");

    // Saving an empty session clears both the tabs and the active tab.
    w.ok("save_session", {{"session", kEmptySession}});
    EXPECT_EQ(w.ok("get_session"), kEmptySession);
}

TEST(Session, FailedSaveLeavesTheStoredSession) {
    WorkspaceHarness w;
    Json a = with(kTab, "noteId", "a");
    w.ok("save_session", {{"session", {{"tabs", {a}}, {"activeTab", "a"}}}});
    const Json before = w.ok("get_session");

    Json twice = {{"tabs", {with(kTab, "noteId", "b"), with(kTab, "noteId", "b")}}, {"activeTab", "b"}};
    // The second tab for note b violates the unique note id. The whole save is rolled back, so the
    // stored session stays as it was.
    EXPECT_EQ(w.fails("save_session", {{"session", twice}}),
              "sqlite: UNIQUE constraint failed: session_tabs.note_id");
    EXPECT_EQ(w.ok("get_session"), before);

    // A malformed argument never reaches the database.
    w.fails("save_session", {{"session", {{"tabs", {with(a, "scrollTop", 1.5)}}}}});
    EXPECT_EQ(w.ok("get_session"), before);

    // The connection is out of the failed transaction: the next save commits.
    w.ok("save_session", {{"session", kEmptySession}});
    EXPECT_EQ(w.ok("get_session"), kEmptySession);
}

TEST(Session, TabStateUpsertsAtItsOwnPosition) {
    WorkspaceHarness w;
    w.ok("save_session", {{"session", {{"tabs", {with(kTab, "noteId", "a"), with(kTab, "noteId", "b")}}}}});
    // Tab states keep their own positions, also for a tab that is not in the saved list.
    w.ok("save_tab_state", {{"tab", with(with(kTab, "noteId", "b"), "position", 4)}});
    Json c = with(with(kTab, "noteId", "c"), "position", 2);
    // Texts left out are stored as null, and the command returns null.
    EXPECT_EQ(w.ok("save_tab_state", {{"tab", without(c, {"unsavedContent", "undoLog"})}}), nullptr);
    Json tabs = w.ok("get_session")["tabs"];
    // get_session orders tabs by position: a at 0, c at 2, b at 4.
    ASSERT_EQ(tabs.size(), 3u);
    EXPECT_EQ(tabs[0]["noteId"], "a");
    EXPECT_EQ(tabs[1], with(with(c, "unsavedContent", nullptr), "undoLog", nullptr));
    EXPECT_EQ(tabs[2]["noteId"], "b");
    EXPECT_EQ(tabs[2]["position"], 4);

    // An existing row is replaced whole: no unsaved text clears the stored one.
    Json a = Json::array({"a", 0, 9, 8, 7, nullptr, nullptr});
    // Replaces a's row in the array form. The null texts overwrite the stored "draft" and "[]".
    w.ok("save_tab_state", {{"tab", a}});
    EXPECT_EQ(w.ok("get_session")["tabs"][0], (Json{{"noteId", "a"},
                                                    {"position", 0},
                                                    {"cursorLine", 9},
                                                    {"cursorCol", 8},
                                                    {"scrollTop", 7},
                                                    {"unsavedContent", nullptr},
                                                    {"undoLog", nullptr}}));
}

TEST(Session, ActiveTabAndRemoval) {
    WorkspaceHarness w;
    w.ok("set_active_tab", {{"active", "a"}});
    EXPECT_EQ(w.ok("get_session")["activeTab"], "a");
    // Called with no active tab, it clears the stored one.
    w.ok("set_active_tab");
    EXPECT_EQ(w.ok("get_session")["activeTab"], nullptr);

    w.ok("save_tab_state", {{"tab", kTab}});
    // Removing an id that has no row still succeeds and leaves the tabs unchanged.
    EXPECT_EQ(w.ok("remove_tab_state", {{"id", "nobody"}}), nullptr);
    EXPECT_EQ(w.ok("get_session")["tabs"].size(), 1u);
    w.ok("remove_tab_state", {{"id", "n1"}});
    EXPECT_EQ(w.ok("get_session")["tabs"].size(), 0u);
}

TEST(Session, UnreadableActiveTabCountsAsNone) {
    WorkspaceHarness w;
    w.ok("save_tab_state", {{"tab", kTab}});
    // Another program may leave a value that is not text, or text that is not UTF-8.
    for (const char* value : {"X'6e31'", "CAST(X'6eff' AS TEXT)"}) {
        // One value is a blob and the other is text holding invalid UTF-8. Either way get_session
        // reports no active tab but still returns the tabs.
        w.sql(std::string("INSERT OR REPLACE INTO session_meta (key, value) VALUES ('active_tab', ") + value +
              ")");
        Json session = w.ok("get_session");
        EXPECT_EQ(session["activeTab"], nullptr) << value;
        EXPECT_EQ(session["tabs"].size(), 1u);
    }
}

TEST(Session, UnreadableTabRowFailsTheRead) {
    // Rows another program may leave: a NULL id, a number that is not an integer, text that is not UTF-8.
    for (const char* row : {"(NULL, 0, NULL)", "('n1', 1.5, NULL)", "('n1', 0, CAST(X'64ff72' AS TEXT))",
                            "(CAST(X'c0af' AS TEXT), 0, NULL)"}) {
        // A fresh harness for each row, so every read faces only the one bad row.
        WorkspaceHarness w;
        w.sql(std::string("INSERT INTO session_tabs (note_id, position, unsaved_content) VALUES ") + row);
        // The read fails as a whole with a database error, not by skipping the row.
        EXPECT_TRUE(w.fails("get_session").starts_with("sqlite: ")) << row << ": " << w.fails("get_session");
    }
}

} // namespace
} // namespace klov
