// The lock that keeps a workspace folder to one Klov process.
#pragma once

// Keeps a folder to one process at a time: an advisory lock that the kernel drops with the process, so that
// neither a crash nor a kill can leave a folder locked.

#include "lib/command_error.h"

#include <filesystem>
#include <optional>
#include <sys/types.h>
#include <utility>

namespace klov {

// This process's hold on a folder. Every hold of one folder in the process shares the same lock, which goes
// when the last of them is dropped. Movable, never copied; an empty value holds nothing.
class FolderLock {
  public:
    struct Key {
        dev_t dev;
        ino_t ino;
        auto operator<=>(const Key&) const = default;
    };

    FolderLock() = default;
    FolderLock(FolderLock&& other) noexcept : key_(std::exchange(other.key_, std::nullopt)) {}
    FolderLock& operator=(FolderLock&& other) noexcept;
    ~FolderLock() { release(); }

    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

  private:
    friend Result<FolderLock> lock_folder(const std::filesystem::path& path);
    explicit FolderLock(Key key) : key_(key) {}
    void release();

    std::optional<Key> key_;
};

// Takes the existing folder at path for this process. Another hold of this process on the same folder (by
// any path that leads to it) is shared, not waited for. Fails with Io EWOULDBLOCK when another process holds
// it, and with the Io error of opening the folder. On a file system that gives no locks (NFS gives none for
// a folder) the folder is held in this process only, and other processes are not kept out.
Result<FolderLock> lock_folder(const std::filesystem::path& path);

} // namespace klov
