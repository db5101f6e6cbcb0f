// How a note's file is named after its title, and renamed without replacing another.
#pragma once

#include "lib/command_error.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace klov {

inline constexpr std::size_t SLUG_MAX_CHARS = 50;
inline constexpr std::size_t ID_SUFFIX_CHARS = 8;
inline constexpr int MAX_NAME_COUNTER = 999;
inline constexpr std::size_t TITLE_MAX_CHARS = 120;
inline constexpr std::string_view DEFAULT_TITLE = "Untitled";

// The readable part of a note file's name: letters, numbers and "_" of the title, every other run as one "-",
// at most 50 characters; "untitled" when nothing is kept.
std::string slugify_title(std::string_view title);
// The first eight ASCII letters or digits of a note id (fewer, or none, for an odd id).
std::string id_suffix(std::string_view id);
// The base name of a note's file: "{slug}-{suffix}.md", or "{slug}.md" when the suffix is empty.
std::string note_filename(std::string_view title, std::string_view id);
// The title of a note's text: its first line without leading "#", trimmed of white space, cut to 120
// characters; fallback when nothing is left.
std::string first_line_title(std::string_view content, std::string_view fallback);

// Moves a note file without ever replacing one: when `to` already exists (even as a dangling link) it fails
// with Io EEXIST and both files stay as they were.
Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace klov
