// Storing and loading the session of open tabs, and decoding the page's session arguments.
#include "workspace/session.h"

#include "lib/args.h"
#include "lib/utf8.h"
#include "workspace/workspace.h"

#include <array>
#include <fmt/format.h>
#include <string_view>

namespace klov {

// Writes every key the decoder reads under the same names as kTabFields; an absent unsaved content
// or undo log is written as null rather than left out, which the decoder reads back as none.
void to_json(Json& json, const SessionTab& tab) {
    json = Json::object();
    json["noteId"] = tab.noteId;
    json["position"] = tab.position;
    json["cursorLine"] = tab.cursorLine;
    json["cursorCol"] = tab.cursorCol;
    json["scrollTop"] = tab.scrollTop;
    json["unsavedContent"] = tab.unsavedContent ? Json(*tab.unsavedContent) : Json(nullptr);
    json["undoLog"] = tab.undoLog ? Json(*tab.undoLog) : Json(nullptr);
}

// Writes the tabs as an array, each through the tab writer above, and an absent active tab as
// null. The object form is one of the two shapes read_session_arg accepts.
void to_json(Json& json, const Session& session) {
    json = Json::object();
    json["tabs"] = session.tabs;
    json["activeTab"] = session.activeTab ? Json(*session.activeTab) : Json(nullptr);
}

namespace {

using Decoded = std::expected<void, std::string>;

// Each field's index here is its case in set_tab_field and its position in the array form, so the
// order cannot change without changing both. The first five fields are the required ones.
constexpr std::array<std::string_view, 7> kTabFields = {
    "noteId", "position", "cursorLine", "cursorCol", "scrollTop", "unsavedContent", "undoLog"};

// Null decodes to an empty optional and a string to its text. Any other JSON type is an error that
// names the type found.
std::expected<std::optional<std::string>, std::string> decode_optional_text(const Json& value) {
    if (value.is_null())
        return std::nullopt;
    if (!value.is_string())
        return std::unexpected(
            fmt::format("invalid type: found {}, expected a string or null", describe_json(value)));
    return value.get<std::string>();
}

// Prefixes a message with the field it concerns: in_field("tabs", "x") gives "field `tabs`: x".
std::string in_field(std::string_view field, std::string_view message) {
    return fmt::format("field `{}`: {}", field, message);
}

// Stores one field's value; field is an index into kTabFields.
Decoded set_tab_field(SessionTab& tab, std::size_t field, const Json& value) {
    // Writes the slot only when the value decodes, so a failed field leaves the tab as it was.
    auto store_i64 = [&](std::int64_t& slot) -> Decoded {
        auto number = decode_i64(value);
        if (!number)
            return std::unexpected(number.error());
        slot = *number;
        return {};
    };
    auto store_text = [&](std::optional<std::string>& slot) -> Decoded {
        auto text = decode_optional_text(value);
        if (!text)
            return std::unexpected(text.error());
        slot = std::move(*text);
        return {};
    };
    Decoded stored;
    // Callers pass only indices of kTabFields, 0 to 6, so the default case is index 6, undoLog.
    // Note ids go through decode_text, which unlike the two optional texts does not accept null.
    switch (field) {
    case 0:
        if (auto text = decode_text(value))
            tab.noteId = std::move(*text);
        else
            stored = std::unexpected(text.error());
        break;
    case 1:
        stored = store_i64(tab.position);
        break;
    case 2:
        stored = store_i64(tab.cursorLine);
        break;
    case 3:
        stored = store_i64(tab.cursorCol);
        break;
    case 4:
        stored = store_i64(tab.scrollTop);
        break;
    case 5:
        stored = store_text(tab.unsavedContent);
        break;
    default:
        stored = store_text(tab.undoLog);
        break;
    }
    // The decoder's message gains the field's name, for example "field `cursorLine`: " followed by
    // what decode_i64 reported.
    if (!stored)
        return std::unexpected(in_field(kTabFields[field], stored.error()));
    return {};
}

// Reads the object form. Keys outside kTabFields are ignored, and a field that is never seen keeps
// SessionTab's default.
std::expected<SessionTab, std::string> session_tab_from_object(const Json& object) {
    SessionTab tab;
    std::array<bool, kTabFields.size()> seen{};
    // Keys are read in the order the object holds them, so the first bad value in that order is the one
    // named.
    for (const auto& [key, value] : object.items()) {
        // When the key is not found, find returns the end, whose distance from the start equals
        // the array's size.
        auto field = std::ranges::find(kTabFields, std::string_view(key)) - kTabFields.begin();
        if (field == static_cast<std::ptrdiff_t>(kTabFields.size()))
            continue;
        if (auto stored = set_tab_field(tab, static_cast<std::size_t>(field), value); !stored)
            return std::unexpected(stored.error());
        seen[static_cast<std::size_t>(field)] = true;
    }
    // The two texts may be left out; the five others are required, reported in declared order.
    for (std::size_t field = 0; field < 5; ++field) {
        if (!seen[field])
            return std::unexpected(fmt::format("missing field `{}`", kTabFields[field]));
    }
    return tab;
}

// Reads the positional form, which needs all seven elements. Values are decoded before the length
// is judged. A three-element array whose values are good fails at index 3 with "invalid length 3".
// A bad value at index 1 is reported before any shortness. An array that is too long is refused
// only after all seven values have decoded.
std::expected<SessionTab, std::string> session_tab_from_array(const Json& array) {
    SessionTab tab;
    for (std::size_t field = 0; field < kTabFields.size(); ++field) {
        if (field >= array.size())
            return std::unexpected(
                fmt::format("invalid length {}, expected struct SessionTab with 7 elements", field));
        if (auto stored = set_tab_field(tab, field, array[field]); !stored)
            return std::unexpected(stored.error());
    }
    if (array.size() > kTabFields.size())
        return std::unexpected(
            fmt::format("invalid length {}, expected fewer elements in array", array.size()));
    return tab;
}

// Each element goes through read_tab_arg, so the tabs of one list may mix the object and array
// forms. Errors carry the tab's index, for example "field `tabs`: tab 2: missing field `noteId`".
std::expected<std::vector<SessionTab>, std::string> decode_tabs(const Json& value) {
    if (!value.is_array())
        return std::unexpected(
            in_field("tabs", fmt::format("invalid type: found {}, expected an array of SessionTab",
                                         describe_json(value))));
    std::vector<SessionTab> tabs;
    tabs.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        auto tab = read_tab_arg(value[i]);
        if (!tab)
            return std::unexpected(fmt::format("field `tabs`: tab {}: {}", i, tab.error()));
        tabs.push_back(std::move(*tab));
    }
    return tabs;
}

// Only tabs is required. A missing activeTab leaves none, and other keys are skipped.
std::expected<Session, std::string> session_from_object(const Json& object) {
    Session session;
    bool has_tabs = false;
    for (const auto& [key, value] : object.items()) {
        if (key == "tabs") {
            auto tabs = decode_tabs(value);
            if (!tabs)
                return std::unexpected(tabs.error());
            session.tabs = std::move(*tabs);
            has_tabs = true;
        } else if (key == "activeTab") {
            auto active = decode_optional_text(value);
            if (!active)
                return std::unexpected(in_field("activeTab", active.error()));
            session.activeTab = std::move(*active);
        }
    }
    if (!has_tabs)
        return std::unexpected("missing field `tabs`");
    return session;
}

// Tabs are decoded before the length is checked, so a one-element array whose tabs are bad reports
// the tab error and not the length.
std::expected<Session, std::string> session_from_array(const Json& array) {
    Session session;
    if (array.empty())
        return std::unexpected("invalid length 0, expected struct Session with 2 elements");
    auto tabs = decode_tabs(array[0]);
    if (!tabs)
        return std::unexpected(tabs.error());
    session.tabs = std::move(*tabs);
    if (array.size() < 2)
        return std::unexpected("invalid length 1, expected struct Session with 2 elements");
    auto active = decode_optional_text(array[1]);
    if (!active)
        return std::unexpected(in_field("activeTab", active.error()));
    session.activeTab = std::move(*active);
    if (array.size() > 2)
        return std::unexpected(
            fmt::format("invalid length {}, expected fewer elements in array", array.size()));
    return session;
}

} // namespace

// The session may arrive as an object keyed by field name or as an array in field order. Any other
// JSON type is refused with its type named.
std::expected<Session, std::string> read_session_arg(const Json& value) {
    if (value.is_object())
        return session_from_object(value);
    if (value.is_array())
        return session_from_array(value);
    return std::unexpected(
        fmt::format("invalid type: found {}, expected struct Session", describe_json(value)));
}

std::expected<SessionTab, std::string> read_tab_arg(const Json& value) {
    if (value.is_object())
        return session_tab_from_object(value);
    if (value.is_array())
        return session_tab_from_array(value);
    return std::unexpected(
        fmt::format("invalid type: found {}, expected struct SessionTab", describe_json(value)));
}

// Tabs come back ordered by their stored position, which save_session numbers from zero in list
// order.
Result<Session> load_session(Workspace& ws) {
    auto tabs = ws.conn.query(
        "SELECT note_id, position, cursor_line, cursor_col, scroll_top, unsaved_content, "
        "undo_log FROM session_tabs ORDER BY position ASC",
        [](const Row& row) {
            return SessionTab{row.text(0), row.i64(1),           row.i64(2),          row.i64(3),
                              row.i64(4),  row.optional_text(5), row.optional_text(6)};
        });
    if (!tabs)
        return std::unexpected(tabs.error());
    // Text another program stored that is not UTF-8 fails the read like any other unreadable row, instead of
    // reaching the page with its bytes replaced.
    auto invalid = [](const std::optional<std::string>& text) {
        // valid_utf8_prefix gives the length of the valid start, so a shorter length means the
        // text is not valid UTF-8. An absent text counts as valid.
        return text && valid_utf8_prefix(*text) < text->size();
    };
    for (const SessionTab& tab : *tabs) {
        // Only the first bad column of the first bad tab is reported, in the order note_id,
        // unsaved_content, undo_log.
        const char* column = invalid(tab.noteId)           ? "note_id"
                             : invalid(tab.unsavedContent) ? "unsaved_content"
                             : invalid(tab.undoLog)        ? "undo_log"
                                                           : nullptr;
        if (column)
            return std::unexpected(sqlite_error(fmt::format("Invalid UTF-8 in column {}", column)));
    }
    // The active tab is a convenience: a value another program left in a shape we do not read counts as none
    // rather than costing the user the whole session.
    auto active = ws.conn.query_row("SELECT value FROM session_meta WHERE key = 'active_tab'",
                                    [](const Row& row) { return row.optional_text(0); });
    // Any failure of this read, whatever its cause, leaves the session with no active tab, while
    // the tabs read above are kept.
    if (!active || invalid(*active))
        return Session{std::move(*tabs), std::nullopt};
    return Session{std::move(*tabs), std::move(*active)};
}

// The DELETE and the inserts run in one transaction, so tabs left out of the list are removed and
// each remaining tab gets a dense position.
Result<void> save_session(Workspace& ws, const Session& session) {
    return ws.conn.deferred_transaction([&]() -> Result<void> {
        if (auto cleared = ws.conn.execute("DELETE FROM session_tabs"); !cleared)
            return cleared;
        // The stored position is the tab's place in this list; the page's own position field is not trusted
        // to be dense.
        std::int64_t position = 0;
        for (const SessionTab& tab : session.tabs) {
            auto inserted =
                ws.conn.execute("INSERT INTO session_tabs (note_id, position, cursor_line, cursor_col, "
                                "scroll_top, unsaved_content, undo_log) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                                tab.noteId, position++, tab.cursorLine, tab.cursorCol, tab.scrollTop,
                                tab.unsavedContent, tab.undoLog);
            if (!inserted)
                return inserted;
        }
        // INSERT OR REPLACE overwrites the earlier value for the key, so only one active_tab row
        // is kept.
        return ws.conn.execute("INSERT OR REPLACE INTO session_meta (key, value) VALUES ('active_tab', ?1)",
                               session.activeTab);
    });
}

// Updates one tab by its note id, inserting it when no row has that id. The position is stored as
// given, and the other tabs and the active tab are left alone. ON CONFLICT(note_id) needs a unique
// constraint on note_id.
Result<void> save_tab_state(Workspace& ws, const SessionTab& tab) {
    return ws.conn.execute(
        "INSERT INTO session_tabs (note_id, position, cursor_line, cursor_col, scroll_top, unsaved_content, "
        "undo_log) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(note_id) DO UPDATE SET "
        "position=excluded.position, cursor_line=excluded.cursor_line, cursor_col=excluded.cursor_col, "
        "scroll_top=excluded.scroll_top, unsaved_content=excluded.unsaved_content, "
        "undo_log=excluded.undo_log",
        tab.noteId, tab.position, tab.cursorLine, tab.cursorCol, tab.scrollTop, tab.unsavedContent,
        tab.undoLog);
}

} // namespace klov
