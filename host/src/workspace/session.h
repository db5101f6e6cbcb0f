// The session of open tabs as the workspace keeps it.
#pragma once

#include "lib/command_error.h"
#include "lib/json.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace klov {

struct Workspace;

// One open tab as the page stores it. The two texts are the page's own (its unsaved text and its undo history
// as JSON); they are kept and returned unchanged, never parsed.
struct SessionTab {
    std::string noteId;
    std::int64_t position = 0;
    std::int64_t cursorLine = 0;
    std::int64_t cursorCol = 0; // UTF-16 code units
    std::int64_t scrollTop = 0; // whole pixels
    std::optional<std::string> unsavedContent;
    std::optional<std::string> undoLog;

    bool operator==(const SessionTab&) const = default;
};

// The open-tab session: the tabs in tab-bar order and the note id of the active one.
struct Session {
    std::vector<SessionTab> tabs;
    std::optional<std::string> activeTab;

    bool operator==(const Session&) const = default;
};

// Written with every key present, in declared order; a none as null.
void to_json(Json& json, const SessionTab& tab);
void to_json(Json& json, const Session& session);

// The decoders of the `session` and `tab` arguments: a JSON object keyed by field name, or a JSON array of
// every field in declared order. The error is the decoder's message, for the argument rejection.
std::expected<Session, std::string> read_session_arg(const Json& value);
std::expected<SessionTab, std::string> read_tab_arg(const Json& value);

// The stored session, tabs by position. A stored active tab that cannot be read counts as none.
Result<Session> load_session(Workspace& ws);
// Replaces the stored session by the given one in one transaction, each tab at its place in the list; a
// failure leaves the stored session as it was.
Result<void> save_session(Workspace& ws, const Session& session);
// Inserts or replaces one tab's row, at the tab's own position.
Result<void> save_tab_state(Workspace& ws, const SessionTab& tab);

} // namespace klov
