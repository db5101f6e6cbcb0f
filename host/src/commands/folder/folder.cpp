// One file's record and a folder's listing of regular files, through stat and readdir.
#include "commands/folder/folder.h"

#include "lib/utf8.h"
#include "platform/file_facts.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>

namespace klov {

Result<FileMeta> stat_file(const std::string& path) {
    auto metadata = regular_file_metadata(path);
    if (!metadata)
        return std::unexpected(metadata.error());
    return file_meta(path, *metadata);
}

Result<std::vector<FileMeta>> list_folder_files(const std::string& path) {
    if (auto ok = check_path(path); !ok)
        return std::unexpected(ok.error());
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
    if (!dir)
        return std::unexpected(last_io_error());
    const std::string prefix = path.ends_with('/') ? path : path + '/';
    std::vector<FileMeta> files;
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0)
                return std::unexpected(last_io_error());
            break;
        }
        const std::string_view name = entry->d_name;
        // Also skips "." and "..".
        if (name.starts_with('.'))
            continue;
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN)
            continue;
        // The listing carries no size or time here, so each entry is asked for them, without following links.
        struct stat metadata {};
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &metadata, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) // removed since it was listed
                continue;
            return std::unexpected(last_io_error());
        }
        if (!is_regular_file(metadata))
            continue;
        std::string text = os_str_to_string(name);
        files.push_back(FileMeta{prefix + text, text, static_cast<std::uint64_t>(metadata.st_size),
                                 system_time_ms(metadata)});
    }
    return files;
}

namespace {

// The picker's answer goes back exactly once: the first call of the completion wins, and a completion that is
// dropped without being called (the picker went away) answers "channel closed".
class PickAnswer {
  public:
    explicit PickAnswer(PickFolderDone done) : done_(std::move(done)) {}
    PickAnswer(const PickAnswer&) = delete;
    PickAnswer& operator=(const PickAnswer&) = delete;
    ~PickAnswer() {
        if (done_)
            done_(std::unexpected(message_error("channel closed")));
    }

    void send(std::optional<std::string> folder) {
        if (auto done = std::exchange(done_, nullptr))
            done(std::move(folder));
    }

  private:
    PickFolderDone done_;
};

} // namespace

void pick_folder(AppHandle& app, PickFolderDone done) {
    auto answer = std::make_shared<PickAnswer>(std::move(done));
    app.pick_folder([answer](std::optional<std::string> folder) {
        if (folder)
            folder = os_str_to_string(*folder);
        answer->send(std::move(folder));
    });
}

} // namespace klov
