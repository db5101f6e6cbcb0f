// The table of open large files: opening one registers it under its path, reads find it there, and
// closing drops it once no read still holds it.
#include "commands/file_large/file_large.h"

#include "line_index/line_index.h"

#include <limits>

namespace klov {

namespace {

// Copies the table's shared pointer while the lock is held. The caller then owns its own reference
// and can read after the lock is released, even if the entry is closed or replaced in the
// meantime.
Result<std::shared_ptr<const LargeFile>> find_open(AppState& state, const std::string& path) {
    std::lock_guard lock(state.large_files_mutex);
    auto it = state.large_files.find(path);
    if (it == state.large_files.end())
        return std::unexpected(CommandError{CommandError::NoLargeFile{path}});
    return it->second;
}

} // namespace

void to_json(Json& json, const LargeFileInfo& info) {
    json = Json::object();
    json["path"] = info.path;
    json["size"] = info.size;
    json["mtimeMs"] = info.mtime_ms;
    json["lineCount"] = info.line_count;
}

Result<LargeFileInfo> register_large_file(AppState& state, const std::string& path) {
    // The file is opened and indexed before the lock is taken, so a long scan does not block
    // lookups of other open files.
    auto opened = open_large(path);
    if (!opened)
        return std::unexpected(opened.error());
    auto file = std::make_shared<const LargeFile>(std::move(*opened));
    // The answer is built from the new record now, because `file` may be moved into the table
    // below.
    LargeFileInfo info{path, file->size, file->modified_ms, file->line_count};
    std::shared_ptr<const LargeFile> replaced; // released after the lock
    {
        std::lock_guard lock(state.large_files_mutex);
        // When the comparator finds an equal path, the stored key stays as first given and only
        // the value is swapped. The old record moves to `replaced` and is dropped when the
        // function returns.
        auto [it, inserted] = state.large_files.try_emplace(path, file);
        if (!inserted)
            replaced = std::exchange(it->second, std::move(file));
    }
    return info;
}

Result<std::string> read_open_lines(AppState& state, const std::string& path, std::uint64_t start,
                                    std::uint64_t end) {
    auto file = find_open(state, path);
    if (!file)
        return std::unexpected(file.error());
    return read_lines(**file, start, end);
}

Result<std::vector<std::uint8_t>> copy_byte_range(AppState& state, const std::string& path,
                                                  std::uint64_t offset, std::uint64_t len) {
    auto found = find_open(state, path);
    if (!found)
        return std::unexpected(found.error());
    const LargeFile& file = **found;
    std::uint64_t end = 0;
    // An offset plus length past 2^64 saturates instead of wrapping, and the end is then clipped
    // to the size. For size 1000, offset 900 and len UINT64_MAX, end becomes 1000 and 100 bytes
    // are read.
    if (__builtin_add_overflow(offset, len, &end))
        end = std::numeric_limits<std::uint64_t>::max();
    end = std::min(end, file.size);
    // Tested before `end - offset` is computed, so that subtraction cannot wrap. Offset 1200 on a
    // 1000-byte file is refused as {1200, 1000}, while an offset equal to the size yields zero
    // bytes.
    if (offset > file.size)
        return std::unexpected(CommandError{CommandError::InvalidLineRange{offset, end}});
    if (end - offset > MAX_BYTE_RANGE_LEN)
        return std::unexpected(range_too_large(end - offset, MAX_BYTE_RANGE_LEN));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(end - offset));
    auto got = read_at(file.file.get(), offset, {reinterpret_cast<char*>(bytes.data()), bytes.size()});
    if (!got)
        return std::unexpected(got.error());
    bytes.resize(*got); // shorter only when the file was shortened since it was opened
    return bytes;
}

void unregister_large_file(AppState& state, const std::string& path) {
    std::shared_ptr<const LargeFile> dropped; // released after the lock
    // Locals are destroyed in reverse order, so `dropped` outlives the guard. A path not in the
    // table leaves everything unchanged.
    std::lock_guard lock(state.large_files_mutex);
    if (auto it = state.large_files.find(path); it != state.large_files.end()) {
        dropped = std::move(it->second);
        state.large_files.erase(it);
    }
}

} // namespace klov
