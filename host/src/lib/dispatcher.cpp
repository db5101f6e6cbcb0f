// Starting a command: its pool, the decoding of its arguments, and an answer for every failure.
#include "lib/dispatcher.h"

#include <algorithm>
#include <asio/post.hpp>
#include <fmt/format.h>
#include <thread>

namespace klov {

namespace {

// Commands that wait (on the workspace lock, a picker, a slow disk) hold a worker each; keep enough of them
// that such waits never leave the other commands without a thread.
std::size_t worker_count() {
    return std::max<std::size_t>(8, 2 * std::thread::hardware_concurrency());
}
constexpr std::size_t kBlockingThreads = 32;

// Runs on the command's pool: nothing of the request is parsed on the main thread.
void run_command(std::string_view name, Request& request,
                 const std::function<void(const Args&, ReplyFn&)>& body) {
    if (nested_deeper_than(request.args, kMaxJsonDepth)) {
        request.reply(std::unexpected(
            fmt::format("invalid args for command `{}`: the arguments nest more than {} levels deep", name,
                        kMaxJsonDepth)));
        return;
    }
    Json object;
    try {
        object = request.args.empty() ? Json::object() : Json::parse(request.args);
    } catch (const Json::exception& e) {
        request.reply(std::unexpected(fmt::format(
            "invalid args for command `{}`: the arguments are not valid JSON: {}", name, e.what())));
        return;
    }
    if (!object.is_object()) {
        request.reply(std::unexpected(fmt::format(
            "invalid args for command `{}`: expected a JSON object, found {}", name, describe_json(object))));
        return;
    }
    Args args{object, name};
    try {
        body(args, request.reply);
    } catch (const std::exception& e) {
        // No body is meant to throw; should one, its caller still gets an answer.
        if (request.reply)
            request.reply(std::unexpected(fmt::format("command `{}` failed: {}", name, e.what())));
    }
}

} // namespace

Runtime::Runtime() : workers(worker_count()), blocking(kBlockingThreads) {}

std::string not_found_text(std::string_view name) {
    return fmt::format("Command {} not found", name);
}

void start_command(Runtime& runtime, std::string_view name, Mode mode, Request request,
                   std::function<void(const Args&, ReplyFn&)> body) {
    auto task = [name, request = std::move(request), body = std::move(body)]() mutable {
        run_command(name, request, body);
    };
    switch (mode) {
    case Mode::InTask:
    case Mode::DialogThread:
        asio::post(runtime.workers, std::move(task));
        break;
    case Mode::BlockingPool:
    case Mode::BlockingInPlace:
        asio::post(runtime.blocking, std::move(task));
        break;
    }
}

} // namespace klov
