// Note file names made from titles and kept unique, and the paths of a note's file in the notes and trash
// folders.
#include "workspace/note_files.h"

#include "lib/path_key.h"
#include "workspace/notes.h"
#include "workspace/workspace.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

namespace klov {

namespace {

// Walks UTF-8 text one scalar value at a time. An ill-formed sequence counts as one character with a negative
// code point, so every byte of the input belongs to exactly one step.
struct Utf8Walk {
    std::string_view text;
    std::size_t pos = 0;

    bool done() const { return pos >= text.size(); }
    // The next character's code point; its bytes are text.substr(start, pos - start).
    UChar32 next() {
        int32_t i = static_cast<int32_t>(pos);
        UChar32 c;
        U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
        pos = static_cast<std::size_t>(i);
        return c;
    }
};

// The first max_chars characters of text.
std::string_view cut_chars(std::string_view text, std::size_t max_chars) {
    Utf8Walk walk{text};
    for (std::size_t n = 0; n < max_chars && !walk.done(); ++n)
        walk.next();
    return text.substr(0, walk.pos);
}

bool is_ascii_alnum(UChar32 c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool slug_keeps(UChar32 c) {
    if (c < 0)
        return false;
    return is_ascii_alnum(c) || c == '_' || u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
           (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0;
}

// Unicode's White_Space property, listed so that the host and the page trim the very same characters.
bool is_white_space(UChar32 c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// A name that joined to a folder stays a file directly inside that folder.
bool is_plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

Result<void> check_note_id(std::string_view id) {
    if (!is_plain_name(id))
        return std::unexpected(
            message_error(fmt::format("invalid note id \"{}\": not a plain file name", id)));
    return {};
}

std::string default_filename(std::string_view id) {
    return fmt::format("{}.md", id);
}

// Candidate n of a base name: the base itself for n = 1, else "{stem}-{n}.{extension}".
std::string candidate_name(std::string_view base, int n) {
    if (n == 1)
        return std::string(base);
    std::size_t dot = base.rfind('.');
    std::string_view stem = dot == std::string_view::npos ? base : base.substr(0, dot);
    std::string_view extension = dot == std::string_view::npos ? "md" : base.substr(dot + 1);
    return fmt::format("{}-{}.{}", stem, n, extension);
}

bool file_exists(const std::filesystem::path& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// Whether anything, even a dangling link, holds the name. A failing check counts as free, whatever its cause:
// the move then reports its own error, and the search for a free name always ends.
bool name_on_disk(const std::filesystem::path& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

} // namespace

std::string slugify_title(std::string_view title) {
    std::string slug;
    bool after_dash = true; // the output is empty or ends in a dash
    Utf8Walk walk{title};
    while (!walk.done()) {
        std::size_t start = walk.pos;
        UChar32 c = walk.next();
        if (slug_keeps(c)) {
            slug.append(title.substr(start, walk.pos - start));
            after_dash = false;
        } else if (!after_dash) {
            slug.push_back('-');
            after_dash = true;
        }
    }
    while (!slug.empty() && slug.back() == '-')
        slug.pop_back();
    // Cut after the trailing dashes are gone, so a cut slug may end in a dash.
    slug.resize(cut_chars(slug, SLUG_MAX_CHARS).size());
    if (slug.empty())
        return "untitled";
    return slug;
}

std::string id_suffix(std::string_view id) {
    std::string suffix;
    for (char c : id) {
        if (suffix.size() == ID_SUFFIX_CHARS)
            break;
        if (is_ascii_alnum(static_cast<unsigned char>(c)))
            suffix.push_back(c);
    }
    return suffix;
}

std::string note_filename(std::string_view title, std::string_view id) {
    std::string slug = slugify_title(title);
    std::string suffix = id_suffix(id);
    if (suffix.empty())
        return fmt::format("{}.md", slug);
    return fmt::format("{}-{}.md", slug, suffix);
}

std::string first_line_title(std::string_view content, std::string_view fallback) {
    std::string_view line = content;
    if (std::size_t lf = content.find('\n'); lf != std::string_view::npos) {
        line = content.substr(0, lf);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
    }
    line.remove_prefix(std::min(line.find_first_not_of('#'), line.size()));

    // Trim: find the first and the end of the last character that is not white space.
    std::size_t begin = line.size();
    std::size_t end = 0;
    Utf8Walk walk{line};
    while (!walk.done()) {
        std::size_t start = walk.pos;
        if (!is_white_space(walk.next())) {
            begin = std::min(begin, start);
            end = walk.pos;
        }
    }
    if (begin >= end)
        return std::string(fallback);
    return std::string(cut_chars(line.substr(begin, end - begin), TITLE_MAX_CHARS));
}

Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL && errno != ENOSYS)
        return std::unexpected(last_io_error());
    // A file system without the no-replace rename: a hard link fails just the same when the name is held.
    if (::link(from.c_str(), to.c_str()) != 0)
        return std::unexpected(last_io_error());
    if (::unlink(from.c_str()) != 0) {
        CommandError error = last_io_error();
        ::unlink(to.c_str());
        return std::unexpected(error);
    }
    return {};
}

bool Workspace::filename_taken(std::string_view name, std::optional<std::string_view> exclude_id) {
    auto count = [](const Row& row) {
        return row.i64(0);
    };
    auto taken = exclude_id ? conn.query_row("SELECT COUNT(*) FROM notes WHERE filename = ?1 AND id != ?2",
                                             count, name, *exclude_id)
                            : conn.query_row("SELECT COUNT(*) FROM notes WHERE filename = ?1", count, name);
    return taken && *taken > 0;
}

std::string Workspace::unique_filename(std::string_view title, std::string_view id,
                                       std::optional<std::string_view> exclude_id) {
    std::string base = note_filename(title, id);
    // Past MAX_NAME_COUNTER the counting simply goes on: a name shared by two notes would put both on one
    // file. It ends, since only finitely many rows can hold a name.
    for (int n = 1;; ++n) {
        std::string name = candidate_name(base, n);
        if (!filename_taken(name, exclude_id))
            return name;
    }
}

Result<std::filesystem::path> Workspace::note_path(std::string_view id) {
    if (auto checked = check_note_id(id); !checked)
        return std::unexpected(checked.error());
    struct Place {
        std::optional<std::string> filename;
        std::optional<std::int64_t> deleted_at_ms;
    };
    auto place = conn.query_row(
        "SELECT filename, deleted_at_ms FROM notes WHERE id = ?1",
        [](const Row& row) {
            return Place{row.optional_text(0), row.optional_i64(1)};
        },
        id);
    std::filesystem::path folder = notes_dir();
    std::string name = default_filename(id);
    if (place) {
        if (place->deleted_at_ms)
            folder = trash_dir();
        if (place->filename && !place->filename->empty())
            name = *place->filename;
    }
    if (!is_plain_name(name))
        return std::unexpected(
            message_error(fmt::format("stored file name \"{}\" is not a plain file name", name)));
    return folder / name;
}

Result<std::filesystem::path> Workspace::trash_path(std::string_view id) {
    if (auto checked = check_note_id(id); !checked)
        return std::unexpected(checked.error());
    auto stored = conn.query_row(
        "SELECT filename FROM notes WHERE id = ?1", [](const Row& row) { return row.optional_text(0); }, id);
    std::string name = default_filename(id);
    if (stored && *stored && !(*stored)->empty())
        name = **stored;
    if (!is_plain_name(name))
        return std::unexpected(
            message_error(fmt::format("stored file name \"{}\" is not a plain file name", name)));
    return trash_dir() / name;
}

Result<void> Workspace::place_note_file(const std::filesystem::path& from,
                                        const std::filesystem::path& folder, std::string_view title,
                                        std::string_view id,
                                        const std::function<Result<void>(const std::string&)>& record) {
    std::string name = unique_filename(title, id, id);
    auto record_name = [&] {
        return record(name);
    };
    if (!file_exists(from) || path_key(from.string()) == path_key((folder / name).string()))
        return record_name();
    auto moved = move_note_file(from, folder / name, record_name);
    auto* io = moved ? nullptr : std::get_if<CommandError::Io>(&moved.error().error);
    if (io == nullptr || io->code != EEXIST)
        return moved;

    // A file that no note names (put there by another program or by hand) holds the name: keep it, and take
    // the first name that is free both among the notes and on disk.
    std::string base = note_filename(title, id);
    for (int n = 1;; ++n) {
        name = candidate_name(base, n);
        if (!filename_taken(name, id) && !name_on_disk(folder / name))
            break;
    }
    return move_note_file(from, folder / name, record_name);
}

Result<void> Workspace::backfill_filenames() {
    struct Nameless {
        std::string id;
        std::string title;
        std::optional<std::int64_t> deleted_at_ms;
    };
    auto rows =
        conn.query("SELECT id, title, deleted_at_ms FROM notes WHERE filename IS NULL OR filename = ''",
                   [](const Row& row) {
                       return Nameless{row.text(0), row.text(1), row.optional_i64(2)};
                   });
    if (!rows)
        return std::unexpected(rows.error());
    for (const Nameless& note : *rows) {
        const std::filesystem::path folder = note.deleted_at_ms ? trash_dir() : notes_dir();
        auto store = [&](const std::string& name) {
            return conn.execute("UPDATE notes SET filename = ?1 WHERE id = ?2", name, note.id);
        };
        // An id that is no plain file name has no default file inside the folder, so nothing is moved for it.
        if (is_plain_name(note.id)) {
            auto placed =
                place_note_file(folder / default_filename(note.id), folder, note.title, note.id, store);
            if (placed)
                continue;
            // A failed move leaves the old file where it is, and the row still gets its name below; a failed
            // record ends the repair.
            if (!std::holds_alternative<CommandError::Io>(placed.error().error))
                return placed;
        }
        if (auto stored = store(unique_filename(note.title, note.id, note.id)); !stored)
            return stored;
    }
    return {};
}

} // namespace klov
