#pragma once

#include "commands/command.h"
#include "commands/state.h"

#include <filesystem>
#include <future>
#include <string>
#include <string_view>
#include <vector>

namespace klov::test {

// A dispatcher over a command table with a fresh state, for sending commands as the page does and waiting for
// their answers.
struct Harness {
    std::vector<Command> table;
    AppState state;
    AppHandle app;
    Runtime runtime;
    Dispatcher dispatcher;

    explicit Harness(std::vector<Command> commands);
    // Sends the command and waits for its reply; an unknown name answers the shell's "not found" text.
    Reply call(std::string_view name, std::string_view args_json = "{}");
    Reply call_json(std::string_view name, const Json& args) {
        return call(name, std::string_view(args.dump()));
    }
};

// A fresh, empty folder under the system's temporary folder, removed with the value.
struct TempDir {
    std::filesystem::path path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

// The JSON test vectors shared with the page's tests.
Json load_vectors(std::string_view file_name);

} // namespace klov::test
