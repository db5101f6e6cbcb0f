#include "commands/file_commands.h"
#include "commands/watcher/watcher.h"
#include "test_support.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>

namespace klov {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void write_bytes(const fs::path& path, std::string_view bytes, std::ios::openmode mode = std::ios::trunc) {
    std::ofstream out(path, std::ios::binary | mode);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The "fs:change" events the harness's application handle receives, as JSON text, in order.
struct Events {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Json> received;

    void add(std::string_view name, const Json& payload) {
        ASSERT_EQ(name, "fs:change");
        std::lock_guard lock(mutex);
        received.push_back(payload);
        arrived.notify_all();
    }

    // Waits (generously, for a loaded machine) until an event matches; answers it.
    std::optional<Json> wait_for(const std::function<bool(const Json&)>& match) {
        std::unique_lock lock(mutex);
        std::optional<Json> found;
        arrived.wait_for(lock, 10s, [&] {
            for (const Json& e : received)
                if (match(e)) {
                    found = e;
                    return true;
                }
            return false;
        });
        return found;
    }
    std::size_t count(const std::function<bool(const Json&)>& match) {
        std::lock_guard lock(mutex);
        return std::ranges::count_if(received, match);
    }
};

auto kind_path(std::string kind, std::string path) {
    return [kind, path](const Json& e) {
        return e["kind"] == kind && e.value("path", "") == path;
    };
}

struct Watcher : ::testing::Test {
    test::TempDir dir;
    std::string root = fs::canonical(dir.path).string();
    // Before the harness: dropping the watches at its end may still emit the batches they had queued.
    Events events;
    test::Harness h{file_commands()};

    void SetUp() override {
        h.app.emit = [this](std::string_view name, const Json& payload) {
            events.add(name, payload);
        };
    }
    Reply start(const std::string& path) { return h.call_json("start_watching", {{"path", path}}); }
    Reply stop(const std::string& path) { return h.call_json("stop_watching", {{"path", path}}); }
    std::size_t watch_count() {
        std::lock_guard lock(h.state.watchers_mutex);
        return h.state.watchers.size();
    }
};

TEST_F(Watcher, ReportsCreationChangeRenameAndRemoval) {
    ASSERT_EQ(start(dir.path.string()).value(), nullptr);
    const std::string a = root + "/a.txt";
    const std::string b = root + "/b.txt";

    write_bytes(a, "one");
    auto created = events.wait_for(kind_path("created", a));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->dump().substr(0, 18), R"({"kind":"created",)");

    write_bytes(a, "two more", std::ios::app);
    ASSERT_TRUE(
        events.wait_for([&](const Json& e) { return kind_path("modified", a)(e) && e["size"] == 11; }));

    fs::rename(a, b);
    auto renamed = events.wait_for([&](const Json& e) { return e["kind"] == "renamed"; });
    ASSERT_TRUE(renamed);
    EXPECT_EQ((*renamed)["from"], a);
    EXPECT_EQ((*renamed)["to"], b);
    EXPECT_EQ((*renamed)["size"], 11);

    fs::remove(b);
    ASSERT_TRUE(events.wait_for(kind_path("removed", b)));
    // One record per change. (A write may still come apart from its file's creation when the test's thread
    // stalls longer than the quiet period between the two, so writes are not counted.)
    EXPECT_EQ(events.count(kind_path("created", a)), 1u);
    EXPECT_EQ(events.count([](const Json& e) { return e["kind"] == "renamed"; }), 1u);
}

TEST_F(Watcher, ReportsAFileThatKeepsChanging) {
    const fs::path log = dir.path / "busy.log";
    write_bytes(log, "");
    ASSERT_TRUE(start(dir.path.string()));
    // Writes come faster than the quiet period, so only the bound on a batch's wait gets them reported.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    bool reported = false;
    while (!reported && std::chrono::steady_clock::now() < deadline) {
        write_bytes(log, "x", std::ios::app);
        std::unique_lock lock(events.mutex);
        reported = events.arrived.wait_for(lock, 50ms, [&] { return !events.received.empty(); });
    }
    EXPECT_TRUE(reported);
}

TEST_F(Watcher, IgnoresSubFolders) {
    ASSERT_TRUE(start(dir.path.string()));
    fs::create_directory(dir.path / "sub");
    write_bytes(dir.path / "sub" / "inner.txt", "x");
    // A later change of the root marks the point by which anything about the sub-folder would have come.
    write_bytes(dir.path / "marker.txt", "m");
    ASSERT_TRUE(events.wait_for(kind_path("created", root + "/marker.txt")));
    std::lock_guard lock(events.mutex);
    ASSERT_EQ(events.received.size(), 1u) << events.received.front().dump();
}

TEST_F(Watcher, EqualPathsShareOneWatch) {
    const std::string given = dir.path.string();
    ASSERT_TRUE(start(given));
    ASSERT_TRUE(start(given + "/"));
    ASSERT_TRUE(start(dir.path.parent_path().string() + "//" + dir.path.filename().string() + "/."));
    EXPECT_EQ(watch_count(), 1u);
    {
        std::lock_guard lock(h.state.watchers_mutex);
        EXPECT_EQ(h.state.watchers.begin()->first, given);
    }
    // The replaced watches have stopped: each change is reported once.
    write_bytes(dir.path / "x.txt", "x");
    ASSERT_TRUE(events.wait_for(kind_path("created", root + "/x.txt")));
    write_bytes(dir.path / "y.txt", "y");
    ASSERT_TRUE(events.wait_for(kind_path("created", root + "/y.txt")));
    EXPECT_EQ(events.count(kind_path("created", root + "/x.txt")), 1u);

    // ".." is not resolved: a second watch of the same folder.
    fs::create_directory(dir.path / "sub");
    ASSERT_TRUE(start(given + "/sub/.."));
    EXPECT_EQ(watch_count(), 2u);

    EXPECT_EQ(stop(given + "//").value(), nullptr);
    EXPECT_EQ(watch_count(), 1u);
    EXPECT_EQ(stop(given + "/sub/..").value(), nullptr);
    EXPECT_EQ(stop(given).value(), nullptr); // no longer watched: no error
    EXPECT_EQ(watch_count(), 0u);
}

TEST_F(Watcher, MissingFolderFailsAndChangesNothing) {
    ASSERT_TRUE(start(dir.path.string()));
    const std::string missing = dir.path.string() + "/none";
    EXPECT_EQ(start(missing).error(), "No such file or directory (os error 2)");
    EXPECT_EQ(start(std::string("/tmp\0x", 6)).error(), "Invalid argument (os error 22)");
    EXPECT_EQ(watch_count(), 1u);
}

TEST_F(Watcher, TracesEventsWhenAsked) {
    ::setenv("WATCHER_DEBUG", "", 1);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(start(dir.path.string()));
    write_bytes(dir.path / "t.txt", "t");
    ASSERT_TRUE(events.wait_for(kind_path("created", root + "/t.txt")));
    stop(dir.path.string()); // joins the forwarding thread, so its trace is written
    std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(trace.starts_with("[watcher] kind=Create paths=[\"" + root + "/t.txt\"]\n")) << trace;

    // Changed only while no watch runs: the forwarding threads read it.
    ::unsetenv("WATCHER_DEBUG");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(start(dir.path.string()));
    write_bytes(dir.path / "u.txt", "u");
    ASSERT_TRUE(events.wait_for(kind_path("created", root + "/u.txt")));
    stop(dir.path.string());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Watcher, DroppingAWatchEndsItsThreads) {
    // Started and dropped without the state: the drop returns only once both threads have ended.
    auto watch = start_watcher(dir.path.string(), h.app);
    ASSERT_TRUE(watch) << watch.error().message();
    write_bytes(dir.path / "a.txt", "a");
    ASSERT_TRUE(events.wait_for(kind_path("created", root + "/a.txt")));
    std::optional<FolderWatch> held(std::move(*watch));
    held.reset();
    EXPECT_FALSE(held);
}

} // namespace
} // namespace klov
