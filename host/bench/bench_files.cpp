// read_file of a 16 MiB text file, beside `cat` of the same file to /dev/null. Plain main(): prints a table.
#include "commands/command.h"
#include "commands/file_commands.h"
#include "commands/file_small/file_small.h"
#include "commands/state.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <future>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
// Every timed step below is run this many times and only its fastest run is printed.
constexpr int kRounds = 20;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Times `fn` kRounds times and keeps the smallest duration in milliseconds; `best` starts at 1e9
// ms so the first round always replaces it.
template <class Fn> double best_of(Fn fn) {
    double best = 1e9;
    for (int i = 0; i < kRounds; ++i) {
        auto start = Clock::now();
        fn();
        best = std::min(best, ms_since(start));
    }
    return best;
}

// A reference that fails measures nothing: the bench stops rather than print its time.
void shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "reference failed: %s\n", command.c_str());
        std::exit(1);
    }
}

} // namespace

int main() {
    // mkdtemp rewrites the trailing XXXXXX in place, which is why the template is a writable array
    // and not a string literal.
    char folder[] = "/tmp/klov-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return 1;
    const std::string path = std::string(folder) + "/small.txt";
    {
        std::string text;
        // Appends numbered lines until the text reaches at least the small-file limit; the resize
        // below then only shrinks it.
        for (int line = 0; text.size() < klov::MAX_SMALL_FILE_BYTES; ++line)
            text += fmt::format("line {} of a note, with some UTF-8: é ü 한글\n", line);
        text.resize(klov::MAX_SMALL_FILE_BYTES - 64); // cut on an ASCII byte, well inside the limit
        std::FILE* out = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
    }

    // Times read_small_file alone; a failed read exits instead of letting a time that read nothing
    // be printed.
    double read = best_of([&] {
        if (auto text = klov::read_small_file(path); !text) {
            std::fprintf(stderr, "read_small_file: %s\n", text.error().message().c_str());
            std::exit(1);
        }
    });

    // The dispatcher runs the handlers of the file_commands table with this state and app, so
    // read_file is reached the same way a real call would reach it.
    klov::AppState state;
    klov::AppHandle app;
    klov::Runtime runtime;
    const std::vector<klov::Command> table = klov::file_commands();
    klov::Dispatcher dispatcher{table, runtime, {state, app}};
    const std::string args = klov::Json({{"path", path}}).dump();
    // Each round waits on the promise that the reply callback fulfils, so the time runs until the
    // answer has been delivered, not only until invoke_handler returns.
    double command = best_of([&] {
        std::promise<void> done;
        klov::invoke_handler(dispatcher, {"read_file", args, [&done](klov::Reply reply) {
                                              if (!reply) {
                                                  std::fprintf(stderr, "read_file: %s\n",
                                                               reply.error().c_str());
                                                  std::exit(1);
                                              }
                                              done.set_value();
                                          }});
        done.get_future().wait();
    });

    double cat = best_of([&] { shell("cat " + path + " > /dev/null"); });
    // Running `true` times a shell start with no work, so the `cat` figure can be read net of the
    // process launch it includes.
    double spawn = best_of([&] { shell("true"); });

    fmt::print("read_file: 16 MiB of UTF-8 text from the page cache (best of {})\n", kRounds);
    fmt::print("  {:<40} {:>7.2f} ms\n", "read_small_file (read + UTF-8 check)", read);
    fmt::print("  {:<40} {:>7.2f} ms\n", "read_file command (+ JSON answer)", command);
    fmt::print("  {:<40} {:>7.2f} ms\n", "cat > /dev/null (reference)", cat);
    fmt::print("  {:<40} {:>7.2f} ms\n", "  of which starting a process (true)", spawn);

    std::filesystem::remove_all(folder);
    return 0;
}
