// The channel between the page and the host: commands in, answers and events out.
#pragma once

#include "lib/dispatcher.h"
#include "shell/dialogs.h"

#include <functional>
#include <string_view>
#include <webkit2/webkit2.h>

namespace klov {

// The page's one origin. It never changes, so the page's local storage carries over from run to run.
inline constexpr std::string_view kAppScheme = "klov";
inline constexpr std::string_view kAppOrigin = "klov://app";

// Whether the address lies in the app's own origin.
bool is_app_uri(std::string_view uri);

// The page's way to the host: its command calls and its open dialog, each a script message handler that
// answers through the message's reply.
struct Channel {
    WebKitWebView* view = nullptr; // none once the window is gone
    // Starts a command; false for a name no command has.
    std::function<bool(Request)> invoke;
    DialogService* dialogs = nullptr;
};

// Registers the handlers on the view's content manager. `channel` must outlive the view.
void connect_channel(WebKitUserContentManager* manager, Channel& channel);

// Sends an event to the page's listeners. Callable from any thread; the page sees it in the order sent.
void emit_event(const Channel& channel, std::string_view event, const Json& payload);

} // namespace klov
