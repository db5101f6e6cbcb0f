// The folder service behind `get_metadata` and `open_folder`.
#pragma once

#include "commands/file_small/file_meta.h"
#include "lib/app_handle.h"
#include "lib/command_error.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace klov {

// The record of one regular file (links followed).
Result<FileMeta> stat_file(const std::string& path);

// The regular files directly in the folder, in the order the system lists them; links, sub-folders and names
// that begin with "." are left out. Entry paths are the folder path as given, joined with '/'.
Result<std::vector<FileMeta>> list_folder_files(const std::string& path);

using PickFolderDone = std::function<void(Result<std::optional<std::string>>)>;

// Shows the folder picker and returns at once; `done` is called once, with the chosen folder's text, none
// when the user cancels, or Message "channel closed" when the picker goes away without answering.
void pick_folder(AppHandle& app, PickFolderDone done);

} // namespace klov
