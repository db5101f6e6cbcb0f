// The debouncer's batch: the rules by which a burst of kernel events becomes one report per change.
#pragma once

#include "platform/notifier.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace klov {

// One kernel notification, before debouncing: the inotify mask and cookie, and the path it names.
struct RawFsEvent {
    std::uint32_t mask;
    std::uint32_t cookie;
    std::string path;
};

// The events of one quiet period, merged so that each change of a path is reported once:
// - a path's creation stands for the writes that follow it, and one modification for the ones after it;
// - a path created and removed again within the batch is not reported at all; a path that only arrived by a
//   rename or a move may have replaced a file that was there before, so its removal is reported;
// - the two halves of a rename (matched by cookie) become one Rename(Both) event; an old name with no new
//   one (moved out of the folder) becomes a removal, a new name with no old one (moved in) a creation.
class EventBatch {
  public:
    void add(const RawFsEvent& event);
    bool empty() const { return entries_.empty(); }
    // The merged events in the order of their first notification; the batch is empty afterwards.
    FsEventBatch take();

  private:
    struct Entry {
        FsEvent event;
        bool dropped = false;
        bool created_here = false; // a rename whose old name was created within this batch
        bool fresh = false;        // a creation of a path that did not exist before this batch
    };

    void add_create(const std::string& path, bool fresh);
    void add_modify(const std::string& path, FsEventKind kind);
    void add_remove(const std::string& path);
    void add_move_from(std::uint32_t cookie, const std::string& path);
    void add_move_to(std::uint32_t cookie, const std::string& path);
    // Forgets the path's standing entry; answers whether that entry created the path, which did not exist
    // before this batch.
    bool drop_standing(const std::string& path);

    std::vector<Entry> entries_;
    // Per path, the entry that already reports it in this batch (its creation, modification or rename).
    std::unordered_map<std::string, std::size_t> standing_;
    // Old names waiting for their new name, by cookie.
    std::unordered_map<std::uint32_t, std::size_t> moves_;
};

} // namespace klov
