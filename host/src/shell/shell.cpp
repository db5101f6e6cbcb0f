// The shell: the single-instance application, the web view with the page, the main window and its menu,
// the close that waits for the page, and the end that lets the commands finish.
#include "shell/shell.h"

#include "shell/channel.h"
#include "shell/main_thread.h"
#include "shell/menu_bar.h"
#include "shell/scheme.h"
#include "shell/test_build.h"
#include "shell/window.h"

#include <atomic>
#include <filesystem>
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <thread>
#include <utility>
#include <webkit2/webkit2.h>

namespace klov {

namespace {

// Only the test build's view can be driven by WebDriver, and the property can be set only at creation.
#ifdef KLOV_TEST_BUILD
constexpr gboolean kControlledByAutomation = TRUE;
#else
constexpr gboolean kControlledByAutomation = FALSE;
#endif

// Klov runs once per desktop session: starting it again brings the running window to the front. The test
// build's tests and benchmarks start many at once, each with data of its own; the workspace lock still keeps
// any two of them out of one workspace.
#ifdef KLOV_TEST_BUILD
constexpr GApplicationFlags kApplicationFlags = G_APPLICATION_NON_UNIQUE;
#else
constexpr GApplicationFlags kApplicationFlags = G_APPLICATION_DEFAULT_FLAGS;
#endif

// One context per process, its web-site data kept in the user's data folder so that the page's local storage
// outlives the run.
WebKitWebContext* new_web_context() {
    namespace fs = std::filesystem;
    fs::path data = fs::path(g_get_user_data_dir()) / "klov";
    fs::path cache = fs::path(g_get_user_cache_dir()) / "klov";
#ifdef KLOV_TEST_BUILD
    if (auto dir = test_data_dir()) {
        data = fs::path(*dir) / "data";
        cache = fs::path(*dir) / "cache";
    }
#endif
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    return context;
}

// Every frame of the view stays in the app's origin: links, redirects, frames and new windows to anywhere
// else are refused. The command channel relies on this (channel.cpp).
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer) {
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri != nullptr && is_app_uri(uri))
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    default:
        return FALSE;
    }
}

GdkPixbuf* window_icon(const AppContext& context) {
    GBytes* pixels = g_bytes_new_static(context.icon.data(), context.icon.size());
    GdkPixbuf* icon =
        gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, kIconSize, kIconSize, kIconSize * 4);
    g_bytes_unref(pixels);
    return icon;
}

WebKitWebView* new_view(WebKitWebContext* web_context, WebKitUserContentManager* content, Renderer renderer) {
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                              "user-content-manager", content, "is-controlled-by-automation",
                                              kControlledByAutomation, nullptr));
    g_object_ref_sink(view);
    // With no GPU the GL of the web view's compositing is drawn on the CPU (Mesa's llvmpipe), and every frame
    // re-composites the whole window: 28-50 ms of CPU for each key or wheel notch, typing at 12-32 ms to a
    // painted frame and a long note wheeled missing half its frames and more. Without compositing the view
    // repaints only what changed, on the page's own thread: 5-8 ms and a few missed frames. The page uses
    // nothing that needs a compositor (no video, <canvas> drawing, WebGL or 3D transforms). A machine with a
    // GPU keeps it, and with it the scrolling off the page's thread.
    if (!renderer.compositing) {
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
    refuse_outside_drops(view);
    return view;
}

WindowControl window_control(GtkWidget* window) {
    return {
        .is_fullscreen =
            [window] {
                GdkWindow* gdk = gtk_widget_get_window(window);
                return gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
            },
        .set_fullscreen =
            [window](bool on) {
                if (on)
                    gtk_window_fullscreen(GTK_WINDOW(window));
                else
                    gtk_window_unfullscreen(GTK_WINDOW(window));
            },
    };
}

void lay_out_window(GtkWidget* window, const AppContext& context, GtkWidget* menu_bar, WebKitWebView* view) {
    const std::string title(context.window.title);
    gtk_window_set_title(GTK_WINDOW(window), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), context.window.width, context.window.height);
    GdkPixbuf* icon = window_icon(context);
    gtk_window_set_icon(GTK_WINDOW(window), icon);
    g_object_unref(icon);
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(column), menu_bar, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), column);
}

// Closing the window first gives the page a chance to store what its timers have not stored yet (the last
// keystrokes' tab states and the session): the page hears "app:close-requested" and closes itself
// (window.close()) once the host has answered its saves. A page that does not answer within a second is
// closed all the same.
constexpr guint kCloseWaitMs = 1000;

struct CloseGuard {
    GtkWidget* window = nullptr;
    const Channel* channel = nullptr;
    bool page_done = false;
    guint timer = 0;
};

void finish_close(CloseGuard* guard) {
    guard->page_done = true;
    if (guard->timer != 0)
        g_source_remove(std::exchange(guard->timer, 0));
    gtk_window_close(GTK_WINDOW(guard->window));
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, CloseGuard* guard) {
    if (guard->page_done || guard->channel->view == nullptr)
        return FALSE;
    if (guard->timer == 0) {
        emit_event(*guard->channel, "app:close-requested", nullptr);
        guard->timer = g_timeout_add(
            kCloseWaitMs,
            +[](gpointer data) -> gboolean {
                auto* g = static_cast<CloseGuard*>(data);
                g->timer = 0;
                finish_close(g);
                return G_SOURCE_REMOVE;
            },
            guard);
    }
    return TRUE;
}

// Lets the commands still running finish before the state they use goes. Some of them wait for the main
// thread (a picker, an event), so it keeps turning meanwhile; with the window gone, those answer at once.
void finish_commands(std::unique_ptr<Runtime>& runtime) {
    std::atomic<bool> finished = false;
    std::thread joiner([&] {
        runtime.reset();
        finished = true;
        g_main_context_wakeup(nullptr);
    });
    while (!finished)
        g_main_context_iteration(nullptr, TRUE);
    joiner.join();
}

} // namespace

std::expected<void, std::string> run_shell(ShellApp& app, const AppContext& context) {
    // The desktop groups and names the window by these.
    const std::string package(context.package_name), product(context.product_name);
    g_set_prgname(package.c_str());
    g_set_application_name(product.c_str());
    if (!gtk_init_check(nullptr, nullptr))
        return std::unexpected("cannot open the display");
    // Before anything else is made: a second start only asks the first to show its window, and ends.
    const std::string identifier(context.identifier);
    GtkApplication* application = gtk_application_new(identifier.c_str(), kApplicationFlags);
    // Without a session bus at all this succeeds, and the instance runs alone.
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
        std::string text = fmt::format("cannot register the application: {}", error->message);
        g_error_free(error);
        g_object_unref(application);
        return std::unexpected(text);
    }
    if (g_application_get_is_remote(G_APPLICATION(application))) {
        // Sends "activate" to the running instance and waits until the message has left.
        g_application_run(G_APPLICATION(application), 0, nullptr);
        g_object_unref(application);
        return {};
    }
    auto menu = app.build_menu();
    if (!menu) {
        g_object_unref(application);
        return std::unexpected(fmt::format("cannot build the menu: {}", menu.error()));
    }

    WebKitWebContext* web_context = new_web_context();
    register_page_scheme(web_context, context.page);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitWebView* view = new_view(web_context, content, app.renderer);

    // The handle commands use: events go to the page, the folder picker opens over the window.
    Channel channel{.view = view, .invoke = {}, .dialogs = app.dialogs.get()};
    AppHandle handle{
        .emit = [&channel](std::string_view event,
                           const Json& payload) { emit_event(channel, event, payload); },
        .pick_folder =
            [dialogs = app.dialogs.get()](std::function<void(std::optional<std::string>)> done) {
                on_main_thread([dialogs, done = std::move(done)] {
                    show_open_dialog(*dialogs, {.directory = true, .multiple = false, .title = {}},
                                     [done](std::vector<std::string> paths) {
                                         done(paths.empty() ? std::nullopt : std::optional(paths.front()));
                                     });
                });
            },
    };
    auto runtime = std::make_unique<Runtime>();
    channel.invoke = app.bind_commands(handle, *runtime);
    connect_channel(content, channel);
#ifdef KLOV_TEST_BUILD
    add_document_script(content);
    allow_automation(web_context, view, context);
#endif

    // The page starts loading before the window is built: the web process takes a few hundred ms to come
    // up, and nothing of the window's is needed until its first frame.
    const std::string start = fmt::format("{}/{}", kAppOrigin, context.window.start_page);
    webkit_web_view_load_uri(view, start.c_str());
    restore_gl_environment(app.renderer);

    GtkWidget* window = new_main_window();
    // The application runs for as long as its window is open.
    gtk_window_set_application(GTK_WINDOW(window), application);
    app.dialogs->parent = GTK_WINDOW(window);

    const MenuContext menu_context{
        .app = handle,
        .find_window = [window, &context](std::string_view label) -> std::optional<WindowControl> {
            if (label != context.window.label)
                return std::nullopt;
            return window_control(window);
        },
    };
    GtkWidget* menu_bar = render_menu_bar(*menu, window, [&](const MenuEntry& entry) {
        if (entry.kind == MenuEntry::Kind::Predefined)
            perform_predefined(entry.predefined, GTK_WINDOW(window), view);
        app.on_menu_event(menu_context, entry.id);
    });
    lay_out_window(window, context, menu_bar, view);

    // A page that closes itself (window.close()) closes the window at once, as a browser would; that is also
    // how it answers the close request.
    CloseGuard close_guard{.window = window, .channel = &channel};
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), &close_guard);
    g_signal_connect_swapped(view, "close", G_CALLBACK(finish_close), &close_guard);
    // The application ends with its window. From then on nothing reaches the view or shows a dialog.
    auto on_destroy = [&] {
        if (close_guard.timer != 0)
            g_source_remove(std::exchange(close_guard.timer, 0));
        channel.view = nullptr;
        app.dialogs->parent = nullptr;
        app.dialogs->closed = true;
        close_guard.window = nullptr;
    };
    g_signal_connect_swapped(window, "destroy", G_CALLBACK(+[](decltype(on_destroy)* f) { (*f)(); }),
                             &on_destroy);
    // Another start of Klov (and this one's own start) activates the application, and the window comes to the
    // front. GTK hands on the other start's startup notification, by which the window manager lets it take
    // the focus.
    g_signal_connect_swapped(application, "activate", G_CALLBACK(+[](CloseGuard* guard) {
                                 if (guard->window != nullptr)
                                     gtk_window_present(GTK_WINDOW(guard->window));
                             }),
                             &close_guard);

    gtk_widget_show_all(window);
    gtk_widget_grab_focus(GTK_WIDGET(view));
    g_application_run(G_APPLICATION(application), 0, nullptr);

    finish_commands(runtime);
    app.state.reset();
    g_object_unref(view);
    g_object_unref(content);
    g_object_unref(web_context);
    g_object_unref(application);
    return {};
}

} // namespace klov
