#include "workspace_commands_fixture.h"

#include <chrono>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>

namespace klov {
namespace {

constexpr int kThreads = 8;
constexpr int kCommands = 500; // per thread
constexpr int kNotesPerThread = 2;

// A word that names one version of one note. The closing letter keeps one version's word from being part of
// another's ("v49e" is not in "v495e").
std::string word(int thread, int note, int version) {
    return "t" + std::to_string(thread) + "n" + std::to_string(note) + "v" + std::to_string(version) + "e";
}

std::string text(int thread, int note, int version) {
    return "# Thread " + std::to_string(thread) + " note " + std::to_string(note) + "\n" +
           word(thread, note, version) + " 한글 본문\n";
}

struct Owned {
    std::string id;
    int version = -1; // the last version saved
    std::int64_t mtime_ms = 0;
};

// One page's worth of traffic: saves (with the conflict check) and reads of the thread's own notes, searches,
// tab states and the whole session, and listings. Answers the thread's notes as it left them.
std::vector<Owned> run_thread(test::WorkspaceHarness& w, int thread) {
    std::vector<Owned> notes(kNotesPerThread);
    for (auto& note : notes)
        note.id = w.ok("create_note")["id"];
    for (int k = 0; k < kCommands; ++k) {
        const int n = (k / 6) % kNotesPerThread; // every kind of command reaches both notes
        Owned& note = notes[n];
        switch (k % 6) {
        case 0: {
            // Only this thread writes this note, so the time it last saw is always the one on disk.
            Json args = {{"id", note.id}, {"content", text(thread, n, k)}};
            if (note.version >= 0)
                args["expectedMtimeMs"] = note.mtime_ms;
            Json saved = w.ok("write_note", args);
            note.version = k;
            note.mtime_ms = saved.value("mtimeMs", std::int64_t{0});
            break;
        }
        case 1: {
            Json read = w.ok("read_note", {{"id", note.id}});
            EXPECT_EQ(read["content"], note.version < 0 ? "" : text(thread, n, note.version));
            break;
        }
        case 2:
            w.ok("search_notes", {{"query", word(thread, n, note.version)}});
            break;
        case 3:
            w.ok("save_tab_state", {{"tab", Json::array({note.id, thread, k, 0, k, "draft", nullptr})}});
            break;
        case 4:
            w.ok("save_session", {{"session",
                                   {{"tabs", {Json::array({note.id, 0, 0, 0, 0, nullptr, nullptr})}},
                                    {"activeTab", note.id}}}});
            break;
        default:
            w.ok(k % 12 == 5 ? "list_notes" : "get_session");
            break;
        }
    }
    return notes;
}

TEST(Concurrency, MixedCommandsFromEightThreads) {
    test::MemoryDir dir;
    test::WorkspaceHarness w;
    w.ok("open_workspace", {{"path", (dir.path / "ws").string()}});
    std::vector<std::future<std::vector<Owned>>> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.push_back(std::async(std::launch::async, [&w, t] { return run_thread(w, t); }));
    // A deadlock would hang the test; this deadline is far beyond what the work takes on a loaded machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    for (auto& thread : threads) {
        if (thread.wait_until(deadline) != std::future_status::ready) {
            ADD_FAILURE() << "commands did not all answer: deadlock";
            std::abort();
        }
    }
    for (int t = 0; t < kThreads; ++t) {
        std::vector<Owned> notes = threads[t].get();
        for (int n = 0; n < kNotesPerThread; ++n) {
            const Owned& note = notes[n];
            ASSERT_GE(note.version, 0);
            EXPECT_EQ(w.ok("read_note", {{"id", note.id}})["content"], text(t, n, note.version));
            // The index holds the last text, not an earlier one.
            Json hits = w.ok("search_notes", {{"query", word(t, n, note.version)}});
            ASSERT_EQ(hits.size(), 1u) << hits.dump();
            EXPECT_EQ(hits[0]["id"], note.id);
            EXPECT_EQ(w.ok("search_notes", {{"query", word(t, n, note.version - 6 * kNotesPerThread)}}),
                      Json::array());
        }
    }
    EXPECT_EQ(w.ok("list_notes").size(), static_cast<std::size_t>(kThreads * kNotesPerThread));
}

} // namespace
} // namespace klov
