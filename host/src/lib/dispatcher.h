// The command dispatcher: the table of named commands, the pools they run on, and the start of one request.
#pragma once

#include "lib/args.h"
#include "lib/command_error.h"
#include "lib/json.h"

#include <algorithm>
#include <asio/thread_pool.hpp>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace klov {

// A command's answer: its JSON value, or the error text the page receives as the rejection of its call.
using Reply = std::expected<Json, std::string>;
using ReplyFn = std::function<void(Reply)>;

enum class Mode {
    InTask,          // on a worker of the async runtime
    BlockingPool,    // handed to the blocking pool
    BlockingInPlace, // long file work that must not hold up the workers: runs on the blocking pool too
    DialogThread,    // waits for the folder picker
};

// One named command. The dispatcher is generic over the context its bodies take (the state they share and
// the handle to the shell): the commands name that context, since they own the state, and this layer never
// names it. Bound when the table is compiled, it keeps the tables static and every body typed on what it
// really gets.
template <class Context> struct BasicCommand {
    std::string_view name;
    Mode mode;
    Reply (*run)(const Context&, const Args&) = nullptr;
    // For a command that answers later without holding a thread (the folder picker awaited).
    void (*run_async)(const Context&, const Args&, ReplyFn) = nullptr;
};

// The async runtime: workers for command tasks, and a separate pool for blocking file work, so that a slow
// file never holds up the note commands.
struct Runtime {
    asio::thread_pool workers;
    asio::thread_pool blocking;
    Runtime();
};

struct Request {
    std::string name;
    std::string args; // the JSON text of the argument object
    ReplyFn reply;    // called exactly once, on a runtime thread
};

template <class Context> struct BasicDispatcher {
    std::span<const BasicCommand<Context>> table;
    Runtime& runtime;
    Context context;
};

// What starting a command does whatever its context: on the pool the mode names, decodes the request's
// arguments and runs `body` on them; arguments that are no JSON object, or a body that throws, answer the
// request with their rejection.
void start_command(Runtime& runtime, std::string_view name, Mode mode, Request request,
                   std::function<void(const Args&, ReplyFn&)> body);

// Matches the name byte for byte and starts the command as a detached task; answers false, without touching
// the request's reply, for a name it does not know (the shell then rejects the request).
template <class Context> bool invoke_handler(const BasicDispatcher<Context>& dispatcher, Request request) {
    auto it =
        std::ranges::find(dispatcher.table, std::string_view(request.name), &BasicCommand<Context>::name);
    if (it == dispatcher.table.end())
        return false;
    start_command(dispatcher.runtime, it->name, it->mode, std::move(request),
                  [&command = *it, context = dispatcher.context](const Args& args, ReplyFn& reply) {
                      if (command.run_async != nullptr)
                          command.run_async(context, args, std::move(reply));
                      else
                          reply(command.run(context, args));
                  });
    return true;
}

std::string not_found_text(std::string_view name);

// Turns a body's result into its reply: the value as JSON (null for none), or the error's display text.
template <class T> Reply to_reply(const Result<T>& result) {
    if (!result)
        return std::unexpected(result.error().message());
    if constexpr (std::is_void_v<T>)
        return Json(nullptr);
    else
        return Json(*result);
}

} // namespace klov
