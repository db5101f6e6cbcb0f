// Merging one quiet period's kernel events into a batch that names each change once.
#include "platform/event_batch.h"

#include <sys/inotify.h>

namespace klov {

void EventBatch::add(const RawFsEvent& event) {
    if (event.mask & IN_CREATE)
        add_create(event.path, true);
    else if (event.mask & IN_MODIFY)
        add_modify(event.path, FsEventKind::ModifyData);
    else if (event.mask & IN_ATTRIB)
        add_modify(event.path, FsEventKind::ModifyMetadata);
    else if (event.mask & IN_DELETE)
        add_remove(event.path);
    else if (event.mask & IN_MOVED_FROM)
        add_move_from(event.cookie, event.path);
    else if (event.mask & IN_MOVED_TO)
        add_move_to(event.cookie, event.path);
}

FsEventBatch EventBatch::take() {
    for (const auto& [cookie, index] : moves_) {
        Entry& entry = entries_[index];
        if (entry.created_here)
            entry.dropped = true;
        else
            entry.event.kind = FsEventKind::Remove;
    }
    FsEventBatch events;
    for (Entry& entry : entries_)
        if (!entry.dropped)
            events.push_back(std::move(entry.event));
    entries_.clear();
    standing_.clear();
    moves_.clear();
    return events;
}

void EventBatch::add_create(const std::string& path, bool fresh) {
    if (auto it = standing_.find(path);
        it != standing_.end() && entries_[it->second].event.kind == FsEventKind::Create)
        return;
    drop_standing(path);
    entries_.push_back({FsEvent{FsEventKind::Create, {path}}, false, false, fresh});
    standing_[path] = entries_.size() - 1;
}

void EventBatch::add_modify(const std::string& path, FsEventKind kind) {
    // The consumer reads the file's metadata when it handles the batch, so the entry already standing for the
    // path reports the outcome of every later write too.
    if (standing_.contains(path))
        return;
    entries_.push_back({FsEvent{kind, {path}}});
    standing_[path] = entries_.size() - 1;
}

void EventBatch::add_remove(const std::string& path) {
    if (drop_standing(path))
        return;
    entries_.push_back({FsEvent{FsEventKind::Remove, {path}}});
}

void EventBatch::add_move_from(std::uint32_t cookie, const std::string& path) {
    bool created = drop_standing(path);
    entries_.push_back({FsEvent{FsEventKind::RenameFrom, {path}}, false, created});
    moves_[cookie] = entries_.size() - 1;
}

void EventBatch::add_move_to(std::uint32_t cookie, const std::string& path) {
    auto it = moves_.find(cookie);
    if (it == moves_.end()) { // moved in, perhaps over a file that was there
        add_create(path, false);
        return;
    }
    const std::size_t index = it->second;
    moves_.erase(it);
    const bool target_fresh = drop_standing(path); // whatever stood at the new name has been replaced
    Entry& entry = entries_[index];
    if (entry.created_here) {
        entry.event = FsEvent{FsEventKind::Create, {path}};
        entry.fresh = target_fresh;
    } else
        entry.event = FsEvent{FsEventKind::RenameBoth, {std::move(entry.event.paths.front()), path}};
    standing_[path] = index;
}

bool EventBatch::drop_standing(const std::string& path) {
    auto it = standing_.find(path);
    if (it == standing_.end())
        return false;
    Entry& entry = entries_[it->second];
    standing_.erase(it);
    if (entry.event.kind == FsEventKind::RenameBoth)
        return false; // the rename happened all the same
    entry.dropped = true;
    return entry.event.kind == FsEventKind::Create && entry.fresh;
}

} // namespace klov
