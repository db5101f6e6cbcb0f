// Turning the notifier's events into the changes the page hears as "fs:change", each file with its time
// and size.
#include "commands/watcher/fs_change.h"

#include "lib/path_key.h"
#include "lib/utf8.h"
#include "platform/file_facts.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace klov {

namespace {

struct Components {
    bool absolute = false;
    std::vector<std::string_view> names; // without empty and "." components
};

// The absolute flag is kept apart from the names, so "a/b" and "/a/b" never compare equal.
Components components(std::string_view path) {
    Components result{path.starts_with('/'), {}};
    for_each_component(path, "/", [&](std::string_view name) { result.names.push_back(name); });
    return result;
}

// Compares text only, resolving neither ".." nor links: "/w/../w" and "/w" differ here.
bool same(const Components& a, const Components& b) {
    return a.absolute == b.absolute && a.names == b.names;
}

// Rebuilds a path from its parts, for example {absolute, {"w", "sub"}} as "/w/sub", and an
// absolute path with no names as "/".
std::string render(const Components& path) {
    std::string text = path.absolute ? "/" : "";
    for (std::size_t i = 0; i < path.names.size(); ++i) {
        if (i > 0)
            text += '/';
        text += path.names[i];
    }
    return text;
}

struct Metadata {
    std::int64_t mtime_ms = 0;
    std::uint64_t size = 0;
    bool regular = false;
};

// Links followed. On failure, errno tells why.
std::optional<Metadata> read_metadata(const std::string& path) {
    struct stat st {};
    // c_str() would cut the path at the NUL and stat a shorter, different path, so it is refused
    // with EINVAL. That errno is not "not found", so callers skip such a path rather than report
    // it removed.
    if (path.find('\0') != std::string::npos) {
        errno = EINVAL;
        return std::nullopt;
    }
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    // stat follows links, so a link to a regular file counts as regular.
    return Metadata{system_time_ms(st), static_cast<std::uint64_t>(st.st_size), is_regular_file(st)};
}

bool is_not_found(int code) {
    // ENOTDIR means a component of the path is no longer a folder, so the file is gone all the
    // same.
    return code == ENOENT || code == ENOTDIR;
}

// One overload per alternative for std::visit; only Removed carries no time or size.
struct ChangeJson {
    Json operator()(const FsChange::Created& c) const {
        return {{"kind", "created"}, {"path", c.path}, {"mtimeMs", c.mtime_ms}, {"size", c.size}};
    }
    Json operator()(const FsChange::Modified& c) const {
        return {{"kind", "modified"}, {"path", c.path}, {"mtimeMs", c.mtime_ms}, {"size", c.size}};
    }
    Json operator()(const FsChange::Removed& c) const { return {{"kind", "removed"}, {"path", c.path}}; }
    Json operator()(const FsChange::Renamed& c) const {
        return {
            {"kind", "renamed"}, {"from", c.from}, {"to", c.to}, {"mtimeMs", c.mtime_ms}, {"size", c.size}};
    }
};

} // namespace

void to_json(Json& json, const FsChange& change) {
    json = std::visit(ChangeJson{}, change.change);
}

bool is_direct_child(std::string_view path, std::string_view root) {
    Components parent = components(path);
    // A path with no names, such as "/", has no parent and is never a child.
    if (parent.names.empty())
        return false;
    parent.names.pop_back();
    const Components base = components(root);
    // For root "/w", "/w/a.txt" matches here, while "/w/sub/a.txt" does not and falls through to
    // the canonical test.
    if (same(parent, base))
        return true;
    // With a null buffer realpath allocates with malloc, hence std::free. A parent that no longer
    // exists makes it fail and the answer false.
    std::unique_ptr<char, decltype(&std::free)> canonical(::realpath(render(parent).c_str(), nullptr),
                                                          std::free);
    return canonical != nullptr && same(components(canonical.get()), base);
}

std::vector<FsChange> map_fs_event(FsEventKind kind, const std::vector<std::string>& paths,
                                   std::string_view root, std::optional<std::string>& pending_rename_from) {
    std::vector<FsChange> changes;
    switch (kind) {
    // Folders, other non-regular entries, and files gone before the stat are all left out.
    case FsEventKind::Create:
        for (const std::string& path : paths) {
            if (!is_direct_child(path, root))
                continue;
            if (auto meta = read_metadata(path); meta && meta->regular)
                changes.push_back({FsChange::Created{os_str_to_string(path), meta->mtime_ms, meta->size}});
        }
        break;
    case FsEventKind::RenameFrom:
        // Only the first path is kept; a second RenameFrom before its RenameTo overwrites the
        // first.
        if (!paths.empty())
            pending_rename_from = paths.front();
        break;
    case FsEventKind::RenameTo: {
        if (paths.empty())
            break;
        const std::string& to = paths.front();
        // Cleared at once, so each old name pairs with at most one new name. Without an old name,
        // a readable new path is reported as created.
        auto from = std::exchange(pending_rename_from, std::nullopt);
        auto meta = read_metadata(to);
        if (from)
            changes.push_back({FsChange::Renamed{os_str_to_string(*from), os_str_to_string(to),
                                                 meta ? meta->mtime_ms : 0, meta ? meta->size : 0}});
        else if (meta)
            changes.push_back({FsChange::Created{os_str_to_string(to), meta->mtime_ms, meta->size}});
        break;
    }
    case FsEventKind::RenameBoth:
        // paths[0] is the old name and paths[1] the new one; fewer than two paths yield nothing.
        if (paths.size() >= 2) {
            auto meta = read_metadata(paths[1]);
            changes.push_back({FsChange::Renamed{os_str_to_string(paths[0]), os_str_to_string(paths[1]),
                                                 meta ? meta->mtime_ms : 0, meta ? meta->size : 0}});
        }
        break;
    case FsEventKind::RenameOther:
    case FsEventKind::ModifyData:
    case FsEventKind::ModifyMetadata:
    case FsEventKind::ModifyOther:
        // A readable regular file is reported modified, and a non-regular one is skipped. An
        // unreadable path counts as removed only when errno, set by read_metadata just before,
        // says not found.
        for (const std::string& path : paths) {
            if (!is_direct_child(path, root))
                continue;
            if (auto meta = read_metadata(path)) {
                if (meta->regular)
                    changes.push_back(
                        {FsChange::Modified{os_str_to_string(path), meta->mtime_ms, meta->size}});
            } else if (is_not_found(errno)) {
                changes.push_back({FsChange::Removed{os_str_to_string(path)}});
            }
        }
        break;
    case FsEventKind::Remove:
        // No stat here, since the file is gone; only the direct-child test applies.
        for (const std::string& path : paths)
            if (is_direct_child(path, root))
                changes.push_back({FsChange::Removed{os_str_to_string(path)}});
        break;
    case FsEventKind::Access:
    case FsEventKind::Other:
        break;
    }
    return changes;
}

} // namespace klov
