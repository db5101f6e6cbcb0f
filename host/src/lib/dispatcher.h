#pragma once

#include "lib/app_handle.h"
#include "lib/args.h"
#include "lib/command_error.h"
#include "lib/json.h"

#include <asio/thread_pool.hpp>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace klov {

// The application state (commands/state.h); the dispatcher only hands it on to the commands.
struct AppState;

// A command's answer: its JSON value, or the error text the page receives as the rejection of its call.
using Reply = std::expected<Json, std::string>;
using ReplyFn = std::function<void(Reply)>;

struct CommandContext {
    AppState& state;
    AppHandle& app;
};

enum class Mode {
    InTask,          // on a worker of the async runtime
    BlockingPool,    // handed to the blocking pool
    BlockingInPlace, // long file work that must not hold up the workers: runs on the blocking pool too
    DialogThread,    // waits for the folder picker
};

using SyncHandler = Reply (*)(const CommandContext&, const Args&);
// For a command that answers later without holding a thread (the folder picker awaited).
using AsyncHandler = void (*)(const CommandContext&, const Args&, ReplyFn);

struct Command {
    std::string_view name;
    Mode mode;
    SyncHandler run = nullptr;
    AsyncHandler run_async = nullptr;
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

struct Dispatcher {
    std::span<const Command> table;
    Runtime& runtime;
    CommandContext context;
};

// Matches the name byte for byte and starts the command as a detached task; answers false, without touching
// the request's reply, for a name it does not know (the shell then rejects the request).
bool invoke_handler(const Dispatcher& dispatcher, Request request);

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
