#pragma once

#include "commands/workspace/workspace_commands.h"
#include "test_support.h"
#include "workspace/workspace.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <stdlib.h>
#include <string>

namespace klov::test {

// A dispatcher over the workspace commands with a workspace opened in a fresh folder, for sending commands as
// the page does.
struct WorkspaceHarness {
    TempDir dir;
    Harness h{workspace_commands()};
    std::string root = (dir.path / "ws").string();

    WorkspaceHarness() { ok("open_workspace", {{"path", root}}); }

    // The answer of a command that must succeed.
    Json ok(std::string_view name, const Json& args = Json::object()) {
        Reply reply = h.call_json(name, args);
        EXPECT_TRUE(reply.has_value()) << name << ": " << reply.error();
        return reply.value_or(Json());
    }
    // The error text of a command that must fail.
    std::string fails(std::string_view name, const Json& args = Json::object()) {
        Reply reply = h.call_json(name, args);
        EXPECT_FALSE(reply.has_value()) << name << " answered " << reply->dump();
        return reply.has_value() ? std::string() : reply.error();
    }

    std::filesystem::path notes() const { return std::filesystem::path(root) / "notes"; }
    std::filesystem::path trash() const { return std::filesystem::path(root) / "trash"; }

    // Runs a statement on the open workspace's own connection, under the workspace lock.
    template <class... P> void sql(std::string_view statement, const P&... params) {
        std::lock_guard lock(h.state.workspace_mutex);
        auto done = h.state.workspace->conn.execute(statement, params...);
        ASSERT_TRUE(done) << done.error().message();
    }
    // The stored file name of a note.
    std::string filename(const std::string& id) {
        std::lock_guard lock(h.state.workspace_mutex);
        auto name = h.state.workspace->conn.query_row(
            "SELECT filename FROM notes WHERE id = ?1", [](const Row& row) { return row.text(0); }, id);
        EXPECT_TRUE(name) << name.error().message();
        return name.value_or("");
    }
};

// A temporary folder in memory where the system has one (removed with the value): for tests that save
// thousands of times and are about the order of work and killed processes, not about the disk.
struct MemoryDir {
    std::filesystem::path path;
    MemoryDir() {
        std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
        std::string pattern = (base / "klov-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~MemoryDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    MemoryDir(const MemoryDir&) = delete;
    MemoryDir& operator=(const MemoryDir&) = delete;
};

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The names of the files in a folder, sorted.
inline std::vector<std::string> files_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

} // namespace klov::test
