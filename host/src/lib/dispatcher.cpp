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

void run_command(const Command& command, const CommandContext& context, Request& request) {
    if (nested_deeper_than(request.args, kMaxJsonDepth)) {
        request.reply(std::unexpected(
            fmt::format("invalid args for command `{}`: the arguments nest more than {} levels deep",
                        command.name, kMaxJsonDepth)));
        return;
    }
    Json object;
    try {
        object = request.args.empty() ? Json::object() : Json::parse(request.args);
    } catch (const Json::exception& e) {
        request.reply(std::unexpected(fmt::format(
            "invalid args for command `{}`: the arguments are not valid JSON: {}", command.name, e.what())));
        return;
    }
    if (!object.is_object()) {
        request.reply(
            std::unexpected(fmt::format("invalid args for command `{}`: expected a JSON object, found {}",
                                        command.name, describe_json(object))));
        return;
    }
    Args args{object, command.name};
    try {
        if (command.run_async != nullptr)
            command.run_async(context, args, std::move(request.reply));
        else
            request.reply(command.run(context, args));
    } catch (const std::exception& e) {
        // No body is meant to throw; should one, its caller still gets an answer.
        if (request.reply)
            request.reply(std::unexpected(fmt::format("command `{}` failed: {}", command.name, e.what())));
    }
}

} // namespace

Runtime::Runtime() : workers(worker_count()), blocking(kBlockingThreads) {}

std::string not_found_text(std::string_view name) {
    return fmt::format("Command {} not found", name);
}

bool invoke_handler(const Dispatcher& dispatcher, Request request) {
    auto it = std::ranges::find(dispatcher.table, std::string_view(request.name), &Command::name);
    if (it == dispatcher.table.end())
        return false;
    const Command& command = *it;
    auto task = [&command, context = dispatcher.context, request = std::move(request)]() mutable {
        run_command(command, context, request);
    };
    switch (command.mode) {
    case Mode::InTask:
    case Mode::DialogThread:
        asio::post(dispatcher.runtime.workers, std::move(task));
        break;
    case Mode::BlockingPool:
    case Mode::BlockingInPlace:
        asio::post(dispatcher.runtime.blocking, std::move(task));
        break;
    }
    return true;
}

} // namespace klov
