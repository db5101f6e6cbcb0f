// The file-service commands as the page calls them: each decodes its parameters and hands them to the
// service that does the work.
#include "commands/file_commands.h"

#include "commands/file_large/file_large.h"
#include "commands/file_small/file_small.h"
#include "commands/folder/folder.h"
#include "commands/watcher/watcher.h"

namespace klov {

namespace {

// Decodes "path", reads the file and on failure answers the error's message as text; a successful
// read is shaped for the page by serialize_read_file_result.
Reply read_file_command(const CommandContext&, const Args& args) {
    return with_params(
        [](const std::string& path) -> Reply {
            auto result = read_small_file(path);
            if (!result)
                return std::unexpected(result.error().message());
            return serialize_read_file_result(std::move(*result));
        },
        args.text("path"));
}

Reply write_file_command(const CommandContext&, const Args& args) {
    return with_params(
        [](const std::string& path, const std::string& content, std::optional<std::int64_t> expected) {
            return to_reply(write_small_file(path, content, expected));
        },
        args.text("path"), args.text("content"), args.optional_i64("expectedMtimeMs"));
}

Reply get_metadata_command(const CommandContext&, const Args& args) {
    return with_params([](const std::string& path) { return to_reply(stat_file(path)); }, args.text("path"));
}

Reply open_folder_command(const CommandContext&, const Args& args) {
    return with_params([](const std::string& path) { return to_reply(list_folder_files(path)); },
                       args.text("path"));
}

// Answers when the picker closes; no thread waits for it meanwhile.
void pick_folder_command(const CommandContext& ctx, const Args&, ReplyFn reply) {
    // The reply is moved into the picker's callback, so it is called once the dialog reports back:
    // an error becomes its message, a cancelled pick (empty optional) answers JSON null and a
    // chosen folder answers its path as a string.
    pick_folder(ctx.app, [reply = std::move(reply)](Result<std::optional<std::string>> folder) {
        if (!folder)
            reply(std::unexpected(folder.error().message()));
        else
            reply(*folder ? Json(**folder) : Json(nullptr));
    });
}

// Watches are kept in the shared state by path, so stop_watching must be called with the same path
// text.
Reply start_watching_command(const CommandContext& ctx, const Args& args) {
    return with_params(
        [&](const std::string& path) { return to_reply(start_watching(ctx.state, ctx.app, path)); },
        args.text("path"));
}

Reply stop_watching_command(const CommandContext& ctx, const Args& args) {
    return with_params(
        [&](const std::string& path) -> Reply {
            // Stopping answers null whatever the state held for the path.
            stop_watching(ctx.state, path);
            return Json(nullptr);
        },
        args.text("path"));
}

// Registers the file in the shared state under its path; read_line_range and read_byte_range look
// it up by that same path until close_large_file unregisters it.
Reply open_large_file_command(const CommandContext& ctx, const Args& args) {
    return with_params(
        [&](const std::string& path) { return to_reply(register_large_file(ctx.state, path)); },
        args.text("path"));
}

Reply read_line_range_command(const CommandContext& ctx, const Args& args) {
    return with_params(
        [&](const std::string& path, std::uint64_t start, std::uint64_t end) {
            return to_reply(read_open_lines(ctx.state, path, start, end));
        },
        args.text("path"), args.u64("startLine"), args.u64("endLine"));
}

Reply read_byte_range_command(const CommandContext& ctx, const Args& args) {
    return with_params(
        [&](const std::string& path, std::uint64_t offset, std::uint64_t len) {
            // "offset" and "len" are decoded as unsigned 64-bit values and passed straight to
            // copy_byte_range.
            return to_reply(copy_byte_range(ctx.state, path, offset, len));
        },
        args.text("path"), args.u64("offset"), args.u64("len"));
}

Reply close_large_file_command(const CommandContext& ctx, const Args& args) {
    return with_params(
        [&](const std::string& path) -> Reply {
            unregister_large_file(ctx.state, path);
            return Json(nullptr);
        },
        args.text("path"));
}

} // namespace

// Eleven commands; the Mode picks where each body runs. Whole-file reads, writes, listings and
// metadata go to the blocking pool, the large-file reads block in place, and watch changes and
// closing run in the task. pick_folder has no direct body (nullptr) and gives its reply-taking
// body as the fourth member.
std::vector<Command> file_commands() {
    return {
        {"read_file", Mode::BlockingPool, read_file_command},
        {"write_file", Mode::BlockingPool, write_file_command},
        {"open_folder", Mode::BlockingPool, open_folder_command},
        {"get_metadata", Mode::BlockingPool, get_metadata_command},
        {"pick_folder", Mode::DialogThread, nullptr, pick_folder_command},
        {"start_watching", Mode::InTask, start_watching_command},
        {"stop_watching", Mode::InTask, stop_watching_command},
        {"open_large_file", Mode::BlockingInPlace, open_large_file_command},
        {"read_line_range", Mode::BlockingInPlace, read_line_range_command},
        {"read_byte_range", Mode::BlockingInPlace, read_byte_range_command},
        {"close_large_file", Mode::InTask, close_large_file_command},
    };
}

} // namespace klov
