// Start-up: makes the commands' state, hands the shell the menu and the command table, builds the
// application context and runs the window until it closes.
#include "app/run.h"

#include "app/commands.h"
#include "app/menu.h"
#include "shell/context.h"
#include "shell/renderer.h"
#include "shell/shell.h"
#include "workspace/db.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

namespace klov {

namespace {

constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

[[noreturn]] void fail(const char* message, const char* detail = nullptr) {
    if (detail != nullptr)
        std::fprintf(stderr, "%s: %s\n", message, detail);
    else
        std::fprintf(stderr, "%s\n", message);
    std::exit(101);
}

struct ContextJob {
    std::span<const EmbeddedFile> page;
    std::optional<AppContext> context;
};

void* context_creation_thread(void* data) {
    pthread_setname_np(pthread_self(), "klov-context");
    auto* job = static_cast<ContextJob*>(data);
    try {
        job->context = generated_context(job->page);
    } catch (...) {
        std::fputs("building the generated context failed during creation\n", stderr);
        std::_Exit(101);
    }
    return nullptr;
}

// The context is built on a thread of its own with a large stack, and the main thread waits for it.
AppContext build_context(std::span<const EmbeddedFile> page) {
    ContextJob job{page, std::nullopt};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int error = pthread_attr_setstacksize(&attr, kContextStackSize);
    pthread_t thread;
    if (error == 0)
        error = pthread_create(&thread, &attr, context_creation_thread, &job);
    pthread_attr_destroy(&attr);
    if (error != 0)
        fail("unable to create thread with 8MiB stack", std::strerror(error));
    pthread_join(thread, nullptr);
    return *job.context;
}

} // namespace

void run() {
    // Before any thread exists: it may set variables of the environment that GTK and WebKit read.
    const Renderer renderer = choose_renderer();
    // SQLite is set up before anything in the process (the web view's libraries among them) can use it.
    prepare_sqlite();
    // 1. The state exists before anything of the shell does.
    auto state = std::make_shared<AppState>();
    AppState& shared = *state;
    // 2. The shell's application, with its defaults.
    ShellApp app;
    app.renderer = renderer;
    // 3. Managed state: the shell owns it from here on.
    app.state = std::move(state);
    // 4. The dialog service, 5. the key-value settings store.
    app.dialogs = std::make_unique<DialogService>();
    app.settings = std::make_unique<SettingsStore>();
    // 6. The menu and 7. its listener.
    app.build_menu = build_menu;
    app.on_menu_event = on_menu_event;
    // 8. The command dispatcher over every command, each handed the state; the shell binds it to the handle
    // and the runtime it makes.
    app.bind_commands = [&shared](AppHandle& handle, Runtime& runtime) -> std::function<bool(Request)> {
        return [dispatcher =
                    Dispatcher{command_table(), runtime, CommandContext{shared, handle}}](Request request) {
            return invoke_handler(dispatcher, std::move(request));
        };
    };
    // 9. The application context, built on its own thread.
    const AppContext context = build_context(embedded_page());
    // 10. The window, the page and the event loop.
    if (auto ran = run_shell(app, context); !ran)
        fail("error while running the application", ran.error().c_str());
}

int app_main() {
    run();
    return 0;
}

} // namespace klov
