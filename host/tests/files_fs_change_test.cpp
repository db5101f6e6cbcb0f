/*
 * Checks map_fs_event, which turns one merged filesystem event into the change records for a
 * watched root, and is_direct_child, which decides whether a path lies directly in that root.
 * map_fs_event reads each path's current state on disk, so the Root fixture builds real files and
 * computes the expected records from stat. A pending old name, passed by reference, carries the
 * first half of a split rename from one call to the next. Records serialize to JSON with the kind
 * first, and paths that are not valid UTF-8 become lossy text.
 */
#include "commands/watcher/fs_change.h"
#include "platform/file_facts.h"
#include "test_support.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace klov {
namespace {

namespace fs = std::filesystem;
using Kind = FsEventKind;

void write_bytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Wraps the records in a JSON array so that a whole answer compares as one dumped string, with key
// order included.
Json as_json(const std::vector<FsChange>& changes) {
    Json list = Json::array();
    for (const FsChange& change : changes)
        list.push_back(change);
    return list;
}

// A watched root, canonical as the watcher makes it, with a.txt, b.txt, a sub-folder with a file, and a file
// last written before 1970.
struct Root {
    test::TempDir dir;
    std::string root = fs::canonical(dir.path).string();

    Root() {
        write_bytes(p("a.txt"), "abc");
        write_bytes(p("b.txt"), "hello");
        fs::create_directory(p("sub"));
        write_bytes(p("sub/inner.txt"), "x");
        write_bytes(p("old.txt"), "1969");
        // Minus 2 s plus 0.5 s is 1.5 s before 1970, so old.txt's time is -1500 ms, a negative
        // time.
        timespec times[2] = {{-2, 500'000'000}, {-2, 500'000'000}};
        ::utimensat(AT_FDCWD, p("old.txt").c_str(), times, 0);
    }
    std::string p(std::string_view name) const { return root + "/" + std::string(name); }

    // Builds the expected record from the file's stat taken at the moment of the call. A missing
    // file fails the EXPECT, so every name passed here must exist.
    Json created(std::string_view name, std::string_view kind = "created") const {
        struct stat st {};
        EXPECT_EQ(::stat(p(name).c_str(), &st), 0) << name;
        return {{"kind", kind}, {"path", p(name)}, {"mtimeMs", system_time_ms(st)}, {"size", st.st_size}};
    }
    Json modified(std::string_view name) const { return created(name, "modified"); }
    Json removed(std::string_view name) const { return {{"kind", "removed"}, {"path", p(name)}}; }
    // A rename's time and size come from the new name. When the new name cannot be read, the
    // expected record carries 0 for both, as in "new name unreadable".
    Json renamed(std::string_view from, std::string_view to) const {
        struct stat st {};
        bool there = ::stat(p(to).c_str(), &st) == 0;
        return {{"kind", "renamed"},
                {"from", p(from)},
                {"to", p(to)},
                {"mtimeMs", there ? system_time_ms(st) : 0},
                {"size", there ? st.st_size : 0}};
    }
};

TEST(MapFsEvent, MapsEachKind) {
    Root r;
    struct Case {
        const char* name;
        Kind kind;
        std::vector<std::string> paths;
        std::optional<std::string> pending_before;
        Json expected;
        std::optional<std::string> pending_after;
    };
    // Created and modified records need a regular file that lies directly in the root and exists
    // now. A vanished path is skipped by create but reported as removed by ModifyOther. Removals
    // read nothing from disk but still skip deeper paths. RenameFrom keeps only its first path as
    // pending and answers nothing. RenameTo pairs with the pending old name and clears it, or else
    // counts as a create. RenameBoth uses its own two paths, accepts a folder as the new name and
    // leaves pending alone.
    const std::vector<Case> cases = {
        {"create file", Kind::Create, {r.p("a.txt")}, {}, {r.created("a.txt")}, {}},
        {"create skips folders, deeper files and vanished ones",
         Kind::Create,
         {r.p("sub"), r.p("a.txt"), r.p("sub/inner.txt"), r.p("gone.txt"), r.p("b.txt")},
         {},
         {r.created("a.txt"), r.created("b.txt")},
         {}},
        {"create before 1970", Kind::Create, {r.p("old.txt")}, {}, {r.created("old.txt")}, {}},
        {"data change", Kind::ModifyData, {r.p("a.txt")}, {}, {r.modified("a.txt")}, {}},
        {"metadata change", Kind::ModifyMetadata, {r.p("a.txt")}, {}, {r.modified("a.txt")}, {}},
        {"other modification of a vanished file",
         Kind::ModifyOther,
         {r.p("gone.txt")},
         {},
         {r.removed("gone.txt")},
         {}},
        {"rename of unknown mode", Kind::RenameOther, {r.p("b.txt")}, {}, {r.modified("b.txt")}, {}},
        {"modification of a folder or a deeper file",
         Kind::ModifyData,
         {r.p("sub"), r.p("sub/inner.txt"), r.p("sub/gone.txt")},
         {},
         Json::array(),
         {}},
        {"removal reads nothing",
         Kind::Remove,
         {r.p("sub"), r.p("gone.txt")},
         {},
         {r.removed("sub"), r.removed("gone.txt")},
         {}},
        {"removal deeper", Kind::Remove, {r.p("sub/inner.txt")}, {}, Json::array(), {}},
        {"access", Kind::Access, {r.p("a.txt")}, {}, Json::array(), {}},
        {"other", Kind::Other, {r.p("a.txt")}, {}, Json::array(), {}},
        {"old name waits", Kind::RenameFrom, {r.p("a.txt"), r.p("b.txt")}, {}, Json::array(), r.p("a.txt")},
        {"a later old name replaces it",
         Kind::RenameFrom,
         {r.p("c.txt")},
         r.p("a.txt"),
         Json::array(),
         r.p("c.txt")},
        {"old name without paths", Kind::RenameFrom, {}, r.p("a.txt"), Json::array(), r.p("a.txt")},
        {"new name pairs", Kind::RenameTo, {r.p("b.txt")}, r.p("a.txt"), {r.renamed("a.txt", "b.txt")}, {}},
        {"new name unreadable",
         Kind::RenameTo,
         {r.p("gone.txt")},
         r.p("a.txt"),
         {r.renamed("a.txt", "gone.txt")},
         {}},
        {"new name alone", Kind::RenameTo, {r.p("b.txt")}, {}, {r.created("b.txt")}, {}},
        {"new name alone is not tested for depth",
         Kind::RenameTo,
         {r.p("sub/inner.txt")},
         {},
         {r.created("sub/inner.txt")},
         {}},
        {"new name alone, unreadable", Kind::RenameTo, {r.p("gone.txt")}, {}, Json::array(), {}},
        {"new name without paths", Kind::RenameTo, {}, r.p("a.txt"), Json::array(), r.p("a.txt")},
        {"both names",
         Kind::RenameBoth,
         {r.p("a.txt"), r.p("b.txt")},
         r.p("c.txt"),
         {r.renamed("a.txt", "b.txt")},
         r.p("c.txt")},
        {"both names, a folder", Kind::RenameBoth, {r.p("x"), r.p("sub")}, {}, {r.renamed("x", "sub")}, {}},
        {"both names with one path", Kind::RenameBoth, {r.p("a.txt")}, {}, Json::array(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from its own pending value, and the value after the call is checked as
        // well as the dumped records, whose key order therefore counts.
        std::optional<std::string> pending = c.pending_before;
        EXPECT_EQ(as_json(map_fs_event(c.kind, c.paths, r.root, pending)).dump(), c.expected.dump());
        EXPECT_EQ(pending, c.pending_after);
    }
}

TEST(MapFsEvent, PairsTheLastOldNameWithTheNextNewName) {
    Root r;
    std::optional<std::string> pending;
    std::vector<FsChange> changes;
    auto map = [&](Kind kind, std::string_view name) {
        for (FsChange& c : map_fs_event(kind, {r.p(name)}, r.root, pending))
            changes.push_back(std::move(c));
    };
    // c.txt replaces a.txt as the pending old name, so b.txt pairs with c.txt. The second new name
    // then finds nothing pending and becomes a create of a.txt.
    map(Kind::RenameFrom, "a.txt");
    map(Kind::RenameFrom, "c.txt");
    map(Kind::RenameTo, "b.txt");
    map(Kind::RenameTo, "a.txt");
    EXPECT_EQ(as_json(changes).dump(), Json({r.renamed("c.txt", "b.txt"), r.created("a.txt")}).dump());
}

// These records are built by hand, with no stat. The negative time and the largest 64-bit size are
// written exactly as given, and each dump fixes the field order.
TEST(MapFsEvent, RecordsAreWrittenKindFirst) {
    EXPECT_EQ(Json(FsChange{FsChange::Created{"/r/a", -5, 3}}).dump(),
              R"({"kind":"created","path":"/r/a","mtimeMs":-5,"size":3})");
    EXPECT_EQ(Json(FsChange{FsChange::Modified{"/r/a", 7, 18446744073709551615u}}).dump(),
              R"({"kind":"modified","path":"/r/a","mtimeMs":7,"size":18446744073709551615})");
    EXPECT_EQ(Json(FsChange{FsChange::Removed{"/r/a"}}).dump(), R"({"kind":"removed","path":"/r/a"})");
    EXPECT_EQ(Json(FsChange{FsChange::Renamed{"/r/a", "/r/b", 0, 0}}).dump(),
              R"({"kind":"renamed","from":"/r/a","to":"/r/b","mtimeMs":0,"size":0})");
}

// The file name carries a byte that is not valid UTF-8. A removal reads nothing from disk, so the
// record shows only how the path becomes text, with the bad byte replaced.
TEST(MapFsEvent, PathsAreLossyText) {
    Root r;
    const std::string bad = r.p("bad\xFF.txt");
    write_bytes(bad, "");
    std::optional<std::string> pending;
    auto changes = map_fs_event(Kind::Remove, {bad}, r.root, pending);
    EXPECT_EQ(as_json(changes).dump(),
              Json({{{"kind", "removed"}, {"path", r.p("bad\xEF\xBF\xBD.txt")}}}).dump());
}

// A path counts as a direct child when its parent, after canonicalisation, equals the root.
// Doubled slashes, "." and ".." parts, a trailing slash and a symbolic link to the root therefore
// all count, and the child need not exist. A parent that cannot be canonicalised, the root itself,
// "/" and the empty path do not count.
TEST(IsDirectChild, ComparesParentsAsPaths) {
    Root r;
    test::TempDir elsewhere;
    fs::create_directory_symlink(r.root, elsewhere.path / "link");
    const std::string link = (elsewhere.path / "link").string();
    const std::string base = fs::path(r.root).filename().string();
    const std::vector<std::pair<std::string, bool>> cases = {
        {r.p("a.txt"), true},
        {r.root + "//a.txt", true},
        {r.root + "/./a.txt", true},
        {r.p("a.txt") + "/", true},
        {r.p("missing.txt"), true},
        {r.p("sub/inner.txt"), false},
        {r.root, false},
        {r.root + "/../" + base + "/a.txt", true}, // through the canonical form of the parent
        {link + "/a.txt", true},
        {link + "/sub/inner.txt", false},
        {r.p("gone/a.txt"), false}, // the parent cannot be canonicalised
        {"/", false},
        {"", false},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(is_direct_child(path, r.root), expected) << path;
}

} // namespace
} // namespace klov
