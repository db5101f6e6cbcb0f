// The lock behind FolderLock: flock on the folder itself, shared inside the process through a table of the
// folders it holds.
//
// Why the folder and flock:
// - The folder exists before anything is made in it, so taking it changes nothing on disk and leaves no lock
//   file behind. workspace.db would not do: it is missing in a new workspace, and SQLite takes POSIX locks on
//   it, which a close of any other descriptor of that file in the process would drop.
// - flock belongs to the open file description, not to the process as POSIX record locks do, so closing some
//   other descriptor of the folder cannot drop it; fcntl's own description locks cannot lock a folder, since
//   an exclusive one needs a descriptor open for writing.
// - Two descriptions of one folder conflict even inside one process, so the process takes the lock once per
//   folder and shares it: a workspace reopened while its old handle is still alive must not wait for itself.
// The descriptor is close-on-exec, so a program started from here does not hold the folder after Klov ends.

#include "platform/folder_lock.h"

#include "platform/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>

namespace klov {

namespace {

struct Held {
    UniqueFd fd; // the description that holds the lock
    int holders = 0;
};

// Released holds are counted down under the same mutex that new holds are looked up under, so the lock of a
// folder is never being given up while this process takes it again.
struct HeldFolders {
    std::mutex mutex;
    std::map<FolderLock::Key, Held> folders;
};

HeldFolders& held_folders() {
    // Never destroyed: a hold released during the process's exit still finds it.
    static auto* held = new HeldFolders;
    return *held;
}

} // namespace

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        release();
        key_ = std::exchange(other.key_, std::nullopt);
    }
    return *this;
}

void FolderLock::release() {
    if (!key_)
        return;
    HeldFolders& held = held_folders();
    std::lock_guard lock(held.mutex);
    auto it = held.folders.find(*key_);
    if (it != held.folders.end() && --it->second.holders == 0)
        held.folders.erase(it);
    key_.reset();
}

Result<FolderLock> lock_folder(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return std::unexpected(last_io_error());
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return std::unexpected(last_io_error());
    const FolderLock::Key key{st.st_dev, st.st_ino};

    HeldFolders& held = held_folders();
    std::lock_guard lock(held.mutex);
    if (auto it = held.folders.find(key); it != held.folders.end()) {
        ++it->second.holders;
        return FolderLock(key);
    }
    int locked;
    do
        locked = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0 && errno == EWOULDBLOCK)
        return std::unexpected(io_error(EWOULDBLOCK));
    // Any other failure means the file system has no lock to give: the folder is then held in this process
    // only, as it was before there was a lock at all.
    held.folders.emplace(key, Held{std::move(fd), 1});
    return FolderLock(key);
}

} // namespace klov
