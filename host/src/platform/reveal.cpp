// Asking the desktop's file manager, over D-Bus, to show a file.
#include "platform/reveal.h"

#include <cerrno>
#include <cstring>
#include <gio/gio.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace klov {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileManager = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
// The bus daemon answers at once; this only bounds a bus that hangs.
constexpr int kBusTimeoutMs = 2000;

GVariant* ask_bus(GDBusConnection* bus, const char* method, GVariant* args, const char* reply_type) {
    return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", method, args, G_VARIANT_TYPE(reply_type),
                                       G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, nullptr);
}

// Whether a file manager holds its well-known name, or the bus can start one for it.
bool file_manager_available(GDBusConnection* bus) {
    gboolean owned = FALSE;
    if (GVariant* reply = ask_bus(bus, "NameHasOwner", g_variant_new("(s)", kFileManager), "(b)")) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    if (owned)
        return true;
    bool activatable = false;
    if (GVariant* reply = ask_bus(bus, "ListActivatableNames", nullptr, "(as)")) {
        GVariantIter* names = nullptr;
        const gchar* name = nullptr;
        g_variant_get(reply, "(as)", &names);
        while (g_variant_iter_next(names, "&s", &name))
            activatable = activatable || std::strcmp(name, kFileManager) == 0;
        g_variant_iter_free(names);
        g_variant_unref(reply);
    }
    return activatable;
}

bool show_items(const fs::path& path) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr)
        return false;
    bool sent = false;
    if (file_manager_available(bus)) {
        if (gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr)) {
            const gchar* uris[] = {uri, nullptr};
            // Without a reply callback the call goes out marked as wanting no reply: nothing waits for the
            // file manager. The flush only makes sure the message has left before the connection is let go.
            g_dbus_connection_call(bus, kFileManager, kFileManagerPath, kFileManager, "ShowItems",
                                   g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                                   nullptr, nullptr, nullptr);
            sent = g_dbus_connection_flush_sync(bus, nullptr, nullptr);
            g_free(uri);
        }
    }
    g_object_unref(bus);
    return sent;
}

// Starts a program with its arguments as given (no shell), and reaps it on a thread of its own so that the
// caller never waits for it and no zombie is left.
Result<void> start_detached(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (std::string& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    if (int error = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ); error != 0)
        return std::unexpected(io_error(error));
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return {};
}

Result<void> open_folder(const fs::path& folder) {
    auto started = start_detached({"xdg-open", folder.string()});
    if (!started && std::get<CommandError::Io>(started.error().error).code == ENOENT)
        started = start_detached({"gio", "open", folder.string()});
    return started;
}

} // namespace

Result<void> reveal_in_file_manager(const fs::path& path) {
    // Absolute, so that the file manager gets a valid URI and no path can pass for an option.
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec)
        return std::unexpected(io_error(ec.value()));
    if (show_items(absolute))
        return {};
    return open_folder(absolute.parent_path());
}

} // namespace klov
