/*
 * Implements the test harness, temporary folders and vector loading. A Harness builds its
 * dispatcher over its own table, runtime, state and app handle. It then gives the app handle an
 * emit that drops every event and a folder picker that answers no folder at once. call turns the
 * dispatcher's reply callback into a blocking result through a promise and its future.
 */
#include "test_support.h"

#include <cstdlib>
#include <fstream>
#include <future>

namespace klov::test {

Harness::Harness(std::vector<Command> commands)
    : table(std::move(commands)), dispatcher{table, runtime, CommandContext{state, app}} {
    app.emit = [](std::string_view, const Json&) {
    };
    app.pick_folder = [](std::function<void(std::optional<std::string>)> done) {
        done(std::nullopt);
    };
}

Reply Harness::call(std::string_view name, std::string_view args_json) {
    auto promise = std::make_shared<std::promise<Reply>>();
    auto answer = promise->get_future();
    // The callback holds its own share of the promise, so the promise stays valid for as long as
    // the dispatcher keeps the callback.
    Request request{std::string(name), std::string(args_json), [promise](Reply r) {
                        promise->set_value(std::move(r));
                    }};
    // When invoke_handler refuses the request, the harness builds the not-found text itself and
    // does not wait on the future.
    if (!invoke_handler(dispatcher, std::move(request)))
        return std::unexpected(not_found_text(name));
    return answer.get();
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "klov-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so pattern then holds the name of the folder
    // it created.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor; the
    // failure is ignored.
    std::filesystem::remove_all(path, ec);
}

Json load_vectors(std::string_view file_name) {
    std::ifstream in(std::filesystem::path(KLOV_VECTORS_DIR) / file_name);
    return Json::parse(in);
}

} // namespace klov::test
