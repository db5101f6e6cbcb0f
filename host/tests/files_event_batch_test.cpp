/*
 * Feeds raw inotify notifications into an EventBatch one case at a time and checks what take()
 * answers, rendered as text, against the merged events expected for one quiet period. The cases
 * show the merging rules. Repeated writes to a path collapse into one event, and a create absorbs
 * the writes after it. A create cancelled by a delete leaves nothing. The two halves of a move
 * that share a cookie become one rename that names both paths.
 */
#include "platform/event_batch.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>

namespace klov {
namespace {

using Kind = FsEventKind;

// Renders each event as its kind name followed by its paths, and closes each event with "; ". An
// empty batch therefore renders as the empty string, and the order of the events stays visible in
// the text.
std::string render(const FsEventBatch& events) {
    std::string text;
    for (const FsEvent& event : events) {
        text += std::string(kind_name(event.kind));
        for (const std::string& path : event.paths)
            text += " " + path;
        text += "; ";
    }
    return text;
}

TEST(EventBatch, MergesTheNotificationsOfOneQuietPeriod) {
    struct Case {
        const char* name;
        std::vector<RawFsEvent> raw;
        std::string expected;
    };
    // Each raw notification is an inotify mask, a cookie and a name. The cookie is 0 outside
    // moves, and equal non-zero values pair the halves of one move. A move half whose partner is
    // not in the batch counts as a create or a remove, as in "moved in" and "moved out".
    const std::vector<Case> cases = {
        {"created and written",
         {{IN_CREATE, 0, "a"}, {IN_MODIFY, 0, "a"}, {IN_MODIFY, 0, "a"}, {IN_ATTRIB, 0, "a"}},
         "Create a; "},
        {"written many times",
         {{IN_MODIFY, 0, "a"}, {IN_MODIFY, 0, "b"}, {IN_ATTRIB, 0, "a"}, {IN_MODIFY, 0, "a"}},
         "Modify(Data) a; Modify(Data) b; "},
        {"metadata only", {{IN_ATTRIB, 0, "a"}}, "Modify(Metadata) a; "},
        {"created and removed", {{IN_CREATE, 0, "a"}, {IN_MODIFY, 0, "a"}, {IN_DELETE, 0, "a"}}, ""},
        {"written and removed", {{IN_MODIFY, 0, "a"}, {IN_DELETE, 0, "a"}}, "Remove a; "},
        {"removed and created again",
         {{IN_DELETE, 0, "a"}, {IN_CREATE, 0, "a"}, {IN_MODIFY, 0, "a"}},
         "Remove a; Create a; "},
        {"renamed", {{IN_MOVED_FROM, 7, "a"}, {IN_MOVED_TO, 7, "b"}}, "Rename(Both) a b; "},
        {"renamed, then written",
         {{IN_MOVED_FROM, 7, "a"}, {IN_MOVED_TO, 7, "b"}, {IN_MODIFY, 0, "b"}},
         "Rename(Both) a b; "},
        {"written, then renamed",
         {{IN_MODIFY, 0, "a"}, {IN_MOVED_FROM, 7, "a"}, {IN_MOVED_TO, 7, "b"}},
         "Rename(Both) a b; "},
        {"renamed twice",
         {{IN_MOVED_FROM, 1, "a"}, {IN_MOVED_TO, 1, "b"}, {IN_MOVED_FROM, 2, "b"}, {IN_MOVED_TO, 2, "c"}},
         "Rename(Both) a b; Rename(Both) b c; "},
        {"renamed, then removed",
         {{IN_MOVED_FROM, 1, "a"}, {IN_MOVED_TO, 1, "b"}, {IN_DELETE, 0, "b"}},
         "Rename(Both) a b; Remove b; "},
        {"created, then renamed",
         {{IN_CREATE, 0, "a"}, {IN_MOVED_FROM, 1, "a"}, {IN_MOVED_TO, 1, "b"}},
         "Create b; "},
        // The new name may have replaced a file that was there before the batch, which is gone at its end.
        {"created, renamed and removed",
         {{IN_CREATE, 0, "a"}, {IN_MOVED_FROM, 1, "a"}, {IN_MOVED_TO, 1, "b"}, {IN_DELETE, 0, "b"}},
         "Remove b; "},
        {"created, renamed over a file created too, and removed",
         {{IN_CREATE, 0, "b"},
          {IN_CREATE, 0, "a"},
          {IN_MOVED_FROM, 1, "a"},
          {IN_MOVED_TO, 1, "b"},
          {IN_DELETE, 0, "b"}},
         ""},
        {"moved in and removed", {{IN_MOVED_TO, 4, "a"}, {IN_DELETE, 0, "a"}}, "Remove a; "},
        {"moved in and moved out", {{IN_MOVED_TO, 4, "a"}, {IN_MOVED_FROM, 5, "a"}}, "Remove a; "},
        {"moved in over a file created in the batch, and removed",
         {{IN_CREATE, 0, "a"}, {IN_MOVED_TO, 4, "a"}, {IN_DELETE, 0, "a"}},
         ""},
        {"renamed over a written file",
         {{IN_MODIFY, 0, "b"}, {IN_MOVED_FROM, 1, "a"}, {IN_MOVED_TO, 1, "b"}},
         "Rename(Both) a b; "},
        {"moved out", {{IN_MODIFY, 0, "a"}, {IN_MOVED_FROM, 3, "a"}}, "Remove a; "},
        {"created, then moved out", {{IN_CREATE, 0, "a"}, {IN_MOVED_FROM, 3, "a"}}, ""},
        {"moved in", {{IN_MOVED_TO, 4, "a"}, {IN_MODIFY, 0, "a"}}, "Create a; "},
        {"order of first notification kept",
         {{IN_MODIFY, 0, "b"}, {IN_CREATE, 0, "a"}, {IN_DELETE, 0, "c"}, {IN_MODIFY, 0, "b"}},
         "Modify(Data) b; Create a; Remove c; "},
    };
    // A fresh batch for each case keeps the cases apart. The empty() check after take() shows that
    // taking hands over every pending event and leaves nothing for the next period.
    for (const Case& c : cases) {
        EventBatch batch;
        for (const RawFsEvent& raw : c.raw)
            batch.add(raw);
        EXPECT_EQ(render(batch.take()), c.expected) << c.name;
        EXPECT_TRUE(batch.empty());
    }
}

} // namespace
} // namespace klov
