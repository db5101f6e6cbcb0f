// The workspace commands at scale. Plain main(), prints two tables:
// - open_workspace of 10,000 and 100,000 notes with a session of 20 tabs (answer serialized as the page gets
//   it): time and peak memory, each size measured in a fresh process, beside `ls -l` of the same notes
//   folder;
// - write_note of a 1 KB, 1 MB and 16 MB note: median latency, beside `cp` of the same file.
#include "commands/command.h"
#include "commands/state.h"
#include "commands/workspace/workspace_commands.h"
#include "platform/uuid.h"
#include "workspace/note_files.h"
#include "workspace/notes.h"
#include "workspace/search.h"
#include "workspace/session.h"
#include "workspace/workspace.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <future>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace klov;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

// The peak resident memory of this process so far, in MiB.
double peak_mib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:"))
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// Runs a program (no shell) with its output thrown away and answers its wall time in ms. A reference that
// cannot start or fails measures nothing: the bench stops rather than print its time.
double run_ms(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        std::fprintf(stderr, "reference failed: cannot start %s\n", args[0]);
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double ms = ms_since(start);
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "reference failed: %s exited with status %d\n", args[0], status);
        std::exit(1);
    }
    return ms;
}

// The command channel as the shell drives it.
struct Channel {
    std::vector<Command> table = workspace_commands();
    AppState state;
    AppHandle app;
    Runtime runtime;
    Dispatcher dispatcher{table, runtime, CommandContext{state, app}};

    // The answer as the JSON text the page receives.
    std::string call(std::string name, const Json& args) {
        std::promise<Reply> answer;
        auto reply = answer.get_future();
        invoke_handler(dispatcher, Request{std::move(name), args.dump(), [&](Reply r) {
                                               answer.set_value(r);
                                           }});
        Reply r = reply.get();
        if (!r) {
            std::fprintf(stderr, "%s\n", r.error().c_str());
            std::exit(1);
        }
        return r->dump();
    }
};

std::string note_text(std::size_t i, std::size_t bytes) {
    std::string text = fmt::format("# Note {}\n", i);
    while (text.size() < bytes)
        text += "Meeting notes about the quarterly plan, 회의록 요약, budget 2024 and next steps.\n";
    text.resize(bytes);
    text.resize(valid_utf8_prefix(text)); // no character cut in half
    return text;
}

// A workspace of `count` notes of about 1 KB, each with its file and index entry, and a session of 20 tabs.
void make_workspace(const std::string& root, std::size_t count) {
    auto ws = Workspace::open(root);
    // Only for building the fixture: a large page cache keeps the index build from spilling to disk.
    if (!ws || !ws->conn.exec("PRAGMA cache_size = -1000000; PRAGMA synchronous = OFF") ||
        !ws->conn.execute("BEGIN")) {
        std::fprintf(stderr, "cannot make %s\n", root.c_str());
        std::exit(1);
    }
    Session session;
    for (std::size_t i = 0; i < count; ++i) {
        std::string body = note_text(i, 1000);
        Note note{new_uuid_v4(), fmt::format("Note {}", i), static_cast<std::int64_t>(i),
                  static_cast<std::int64_t>(i), static_cast<std::int64_t>(body.size())};
        // Straight inserts: ids are unique, so are the base names, and no name needs checking.
        const std::string name = note_filename(note.title, note.id);
        (void)ws->conn.execute(
            "INSERT INTO notes (id, title, created_ms, mtime_ms, size, filename) VALUES (?1, ?2, "
            "?3, ?4, ?5, ?6)",
            note.id, note.title, note.createdMs, note.mtimeMs, note.size, name);
        (void)index_note(*ws, note.id, note.title, body);
        std::ofstream(ws->notes_dir() / name, std::ios::binary) << body;
        if (i < 20)
            session.tabs.push_back({note.id, 0, 3, 7, 120, std::nullopt, "{\"undo\":[],\"redo\":[]}"});
    }
    (void)ws->conn.execute("COMMIT");
    (void)save_session(*ws, session);
}

// In a fresh process: opens the workspace once through the channel and prints its time and peak memory.
int open_once(const std::string& root) {
    Channel channel;
    double before = peak_mib();
    auto start = Clock::now();
    std::string answer = channel.call("open_workspace", {{"path", root}});
    double ms = ms_since(start);
    std::printf("%.1f %.1f %.1f %zu\n", ms, before, peak_mib(), answer.size());
    return 0;
}

void open_table(const fs::path& base, const char* self) {
    std::printf("open_workspace (1 KB notes, session of 20 tabs; fresh process per run, median of 5)\n");
    std::printf("%10s %12s %14s %16s %14s %16s\n", "notes", "open ms", "peak MiB", "(before open)",
                "answer KiB", "ls -l notes ms");
    for (std::size_t count : {10'000, 100'000}) {
        const std::string root = (base / fmt::format("ws{}", count)).string();
        make_workspace(root, count);
        std::vector<double> times, peaks, lists;
        double before = 0, answer = 0;
        for (int run = 0; run < 5; ++run) {
            int fds[2];
            if (pipe(fds) != 0)
                std::exit(1);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
            std::string mode = "--open", path = root, program = self;
            char* args[] = {program.data(), mode.data(), path.data(), nullptr};
            pid_t pid = 0;
            posix_spawn(&pid, self, &actions, nullptr, args, environ);
            posix_spawn_file_actions_destroy(&actions);
            close(fds[1]);
            char out[256] = {};
            ssize_t n = read(fds[0], out, sizeof out - 1);
            close(fds[0]);
            waitpid(pid, nullptr, 0);
            double ms = 0, peak = 0;
            std::size_t bytes = 0;
            if (n <= 0 || std::sscanf(out, "%lf %lf %lf %zu", &ms, &before, &peak, &bytes) != 4)
                std::exit(1);
            times.push_back(ms);
            peaks.push_back(peak);
            answer = static_cast<double>(bytes) / 1024.0;
            lists.push_back(run_ms({"ls", "-l", (fs::path(root) / "notes").string()}));
        }
        std::printf("%10zu %12.1f %14.1f %16.1f %14.0f %16.1f\n", count, median(times), median(peaks), before,
                    answer, median(lists));
    }
}

void write_table(const fs::path& base) {
    Channel channel;
    const std::string root = (base / "writes").string();
    channel.call("open_workspace", {{"path", root}});
    std::printf("\nwrite_note (median; the save writes a new file, syncs it, renames it over the old one, "
                "updates the row and re-indexes the text)\n");
    std::printf("%10s %6s %14s %22s %14s\n", "size", "runs", "write_note ms", "(of it: file replace)",
                "cp ms");
    struct Size {
        const char* label;
        std::size_t bytes;
        int runs;
    };
    for (Size size : {Size{"1 KB", 1 << 10, 31}, Size{"1 MB", 1 << 20, 15}, Size{"16 MB", 16 << 20, 5}}) {
        const std::string id = Json::parse(channel.call("create_note", Json::object()))["id"];
        Json args = {{"id", id}, {"content", note_text(0, size.bytes)}};
        channel.call("write_note", args); // the first save also renames the file
        std::vector<double> saves, replaces, copies;
        const fs::path source = base / "source.md";
        std::ofstream(source, std::ios::binary) << args["content"].get<std::string>();
        for (int run = 0; run < size.runs; ++run) {
            auto start = Clock::now();
            channel.call("write_note", args);
            saves.push_back(ms_since(start));
            start = Clock::now();
            (void)replace_file(base / "replaced.md", args["content"].get<std::string>());
            replaces.push_back(ms_since(start));
            copies.push_back(run_ms({"cp", source.string(), (base / "copy.md").string()}));
        }
        std::printf("%10s %6d %14.2f %22.2f %14.2f\n", size.label, size.runs, median(saves), median(replaces),
                    median(copies));
    }
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc == 3 && std::string(argv[1]) == "--open")
        return open_once(argv[2]);
    fs::path base = fs::temp_directory_path() / fmt::format("klov-bench-{}", getpid());
    fs::create_directories(base);
    open_table(base, "/proc/self/exe");
    write_table(base);
    fs::remove_all(base);
    return 0;
}
