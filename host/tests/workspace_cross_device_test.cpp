// The trash of a workspace whose `notes` folder lies on another file system than its `trash` (a link to
// another disk): notes move both ways by copy, with the answers and the no-replace rule of a rename.
#include "workspace_commands_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace klov {
namespace {

namespace fs = std::filesystem;
using test::files_in;
using test::read_file;
using test::write_file;

dev_t device_of(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

// An open workspace under the temporary folder whose `notes` is a link to a folder in memory.
struct SplitWorkspace : ::testing::Test {
    test::MemoryDir far;
    test::WorkspaceHarness w;

    void SetUp() override {
        if (device_of(far.path) == device_of(w.trash()))
            GTEST_SKIP() << far.path << " and " << w.trash() << " are on one file system";
        fs::remove_all(w.notes());
        fs::create_directory_symlink(far.path, w.notes());
    }

    std::string saved_note(const std::string& content) {
        std::string id = w.ok("create_note")["id"];
        w.ok("write_note", {{"id", id}, {"content", content}});
        return id;
    }
};

// Nothing was made beside the moved file, and only the one name holds it.
void expect_no_leftovers(const fs::path& folder, const std::vector<std::string>& names) {
    EXPECT_EQ(files_in(folder), names) << folder;
}

TEST_F(SplitWorkspace, TrashAndRestoreKeepTheFileAsARenameWould) {
    const std::string id = saved_note("# Far\nbody");
    const std::string name = "Far-" + id.substr(0, 8) + ".md";
    const fs::path live = w.notes() / name;
    ASSERT_EQ(::chmod(live.c_str(), 0640), 0);
    const struct timespec times[2] = {{1'600'000'000, 123'000'000}, {1'600'000'000, 456'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, live.c_str(), times, 0), 0);

    EXPECT_EQ(w.ok("delete_note", {{"id", id}}), nullptr);
    expect_no_leftovers(w.notes(), {});
    expect_no_leftovers(w.trash(), {name});
    struct stat st {};
    ASSERT_EQ(::stat((w.trash() / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'600'000'000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 456'000'000);
    EXPECT_EQ(w.ok("read_note", {{"id", id}})["content"], "# Far\nbody");
    EXPECT_EQ(w.ok("list_trashed_notes")[0]["id"], id);

    EXPECT_EQ(w.ok("restore_note", {{"id", id}})["title"], "Far");
    expect_no_leftovers(w.trash(), {});
    expect_no_leftovers(w.notes(), {name});
    EXPECT_EQ(w.ok("read_note", {{"id", id}})["content"], "# Far\nbody");
    EXPECT_EQ(w.ok("list_notes")[0]["id"], id);
}

// What already holds the note's name in the trash decides the move, as it does on one file system: nothing
// is ever replaced, and only a copy with the very same bytes (what a move cut short between its copy and its
// removal leaves) is taken for the note's own.
TEST_F(SplitWorkspace, TrashNeverReplacesAFileInTheWay) {
    struct Case {
        const char* what;
        std::optional<std::string> in_the_way;
        bool moves;
    };
    const Case cases[] = {
        {"nothing", std::nullopt, true},
        {"a file of other bytes", "put there by hand", false},
        {"a copy of the note", "# Twin\nbody", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = saved_note("# Twin\nbody");
        const std::string name = "Twin-" + id.substr(0, 8) + ".md";
        if (c.in_the_way)
            write_file(w.trash() / name, *c.in_the_way);
        if (c.moves) {
            EXPECT_EQ(w.ok("delete_note", {{"id", id}}), nullptr);
            expect_no_leftovers(w.notes(), {});
            EXPECT_EQ(w.ok("read_note", {{"id", id}})["content"], "# Twin\nbody");
        } else {
            EXPECT_EQ(w.fails("delete_note", {{"id", id}}), io_error(EEXIST).message());
            EXPECT_EQ(read_file(w.notes() / name), "# Twin\nbody");
            EXPECT_EQ(w.ok("list_notes")[0]["id"], id);
        }
        expect_no_leftovers(w.trash(), {name});
        EXPECT_EQ(read_file(w.trash() / name), c.moves ? "# Twin\nbody" : *c.in_the_way);
        w.ok("hard_delete_note", {{"id", id}});
        fs::remove(w.notes() / name);
        fs::remove(w.trash() / name);
    }
}

// A restore steps around a file no note names in `notes`, and a note's file that is a symbolic link moves as
// that link.
TEST_F(SplitWorkspace, RestoreStepsAroundAStrayAndLinksMoveAsLinks) {
    const std::string id = saved_note("# Plan\ntext");
    const std::string stem = "Plan-" + id.substr(0, 8);
    w.ok("delete_note", {{"id", id}});
    write_file(w.notes() / (stem + ".md"), "a copy");
    EXPECT_EQ(w.ok("restore_note", {{"id", id}})["title"], "Plan");
    EXPECT_EQ(w.filename(id), stem + "-2.md");
    EXPECT_EQ(read_file(w.notes() / (stem + "-2.md")), "# Plan\ntext");
    EXPECT_EQ(read_file(w.notes() / (stem + ".md")), "a copy");
    expect_no_leftovers(w.trash(), {});

    const fs::path target = far.path / "elsewhere.txt";
    write_file(target, "linked text");
    fs::remove(w.notes() / (stem + "-2.md"));
    fs::create_symlink(target, w.notes() / (stem + "-2.md"));
    w.ok("delete_note", {{"id", id}});
    EXPECT_TRUE(fs::is_symlink(w.trash() / (stem + "-2.md")));
    EXPECT_EQ(fs::read_symlink(w.trash() / (stem + "-2.md")), target);
    EXPECT_EQ(w.ok("read_note", {{"id", id}})["content"], "linked text");
    expect_no_leftovers(w.notes(), {stem + ".md", "elsewhere.txt"});
}

} // namespace
} // namespace klov
