// The workspace's commands in one table, each with the pool it runs on.
#include "commands/workspace/workspace_commands.h"

#include "commands/workspace/note_commands.h"
#include "commands/workspace/open_commands.h"
#include "commands/workspace/search_commands.h"
#include "commands/workspace/session_commands.h"
#include "commands/workspace/trash_commands.h"

namespace klov {

// Each entry pairs the name the page sends with the pool it runs on and its handler.
// pick_workspace is the only entry on Mode::DialogThread: its handler blocks until the picker's
// callback fires or is dropped. Every other entry runs InTask, and those handlers serialise on the
// workspace lock inside with_workspace, so listing them here does not order them.
std::vector<Command> workspace_commands() {
    return {
        {"open_workspace", Mode::InTask, open_workspace},
        {"pick_workspace", Mode::DialogThread, pick_workspace},
        {"list_notes", Mode::InTask, list_notes},
        {"create_note", Mode::InTask, create_note},
        {"read_note", Mode::InTask, read_note},
        {"write_note", Mode::InTask, write_note},
        {"delete_note", Mode::InTask, delete_note},
        {"hard_delete_note", Mode::InTask, hard_delete_note},
        {"list_trashed_notes", Mode::InTask, list_trashed_notes},
        {"restore_note", Mode::InTask, restore_note},
        {"purge_trashed_note", Mode::InTask, purge_trashed_note},
        {"search_notes", Mode::InTask, search_notes},
        {"reveal_note", Mode::InTask, reveal_note},
        {"get_session", Mode::InTask, get_session},
        {"save_session", Mode::InTask, save_session},
        {"save_tab_state", Mode::InTask, save_tab_state},
        {"set_active_tab", Mode::InTask, set_active_tab},
        {"remove_tab_state", Mode::InTask, remove_tab_state},
    };
}

} // namespace klov
