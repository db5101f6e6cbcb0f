// The script message handlers that carry the page's command calls and open dialogs to the host, and the
// events back.
#include "shell/channel.h"

#include "shell/json_text.h"
#include "shell/main_thread.h"

#include <fmt/format.h>
#include <memory>

namespace klov {

namespace {

constexpr const char* kInvokeHandler = "klov_invoke";
constexpr const char* kDialogHandler = "klov_dialog";

// Only the app's own document may reach the host. WebKit does not say which frame sent a message, so the
// guarantee comes from two sides: navigation policy keeps every frame of the view in the app's origin (see
// shell.cpp), and here the view's committed document must be the app's.
bool from_app_page(WebKitWebView* view) {
    if (view == nullptr)
        return false;
    const char* uri = webkit_web_view_get_uri(view);
    return uri != nullptr && is_app_uri(uri);
}

std::optional<std::string> string_property(JSCValue* object, const char* name) {
    if (!jsc_value_object_has_property(object, name))
        return std::nullopt;
    JSCValue* value = jsc_value_object_get_property(object, name);
    std::optional<std::string> text;
    if (jsc_value_is_string(value)) {
        // With its length: a NUL inside a command name must not cut it short.
        GBytes* bytes = jsc_value_to_string_as_bytes(value);
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        text.emplace(data, size);
        g_bytes_unref(bytes);
    }
    g_object_unref(value);
    return text;
}

// One reply to the page, answered on the main thread. Dropped unanswered (a command task that ended
// without an answer), it rejects the call so that the page's promise still settles.
class PendingReply {
  public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() {
        if (reply_ != nullptr)
            send(std::unexpected(std::string("the command ended without an answer")));
    }

    // Answers with the value's JSON text (the page parses it) or rejects with the error text. Any thread.
    void send(std::expected<std::string, std::string> answer) {
        on_main_thread([reply = std::exchange(reply_, nullptr), context = std::exchange(context_, nullptr),
                        answer = std::move(answer)] {
            if (answer) {
                // JSON text holds no NUL: the writer escapes it.
                JSCValue* value = jsc_value_new_string(context, answer->c_str());
                webkit_script_message_reply_return_value(reply, value);
                g_object_unref(value);
            } else {
                webkit_script_message_reply_return_error_message(reply, answer.error().c_str());
            }
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

  private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

void reject(WebKitScriptMessageReply* reply, const std::string& text) {
    webkit_script_message_reply_return_error_message(reply, text.c_str());
}

gboolean on_invoke(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                   Channel* channel) {
    if (!from_app_page(channel->view)) {
        reject(reply, "commands are answered only for the app's own page");
        return TRUE;
    }
    std::optional<std::string> name, args;
    if (jsc_value_is_object(message)) {
        name = string_property(message, "cmd");
        args = string_property(message, "args");
    }
    if (!name || !args) {
        reject(reply, "malformed command message: expected an object with the text fields `cmd` and `args`");
        return TRUE;
    }
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
    Request request{*name, std::move(*args), [pending](Reply answer) {
                        // Written here, on the command's thread, so the main thread only hands it over.
                        if (answer)
                            pending->send(json_text(*answer));
                        else
                            pending->send(std::unexpected(std::move(answer.error())));
                    }};
    if (!channel->invoke(std::move(request)))
        pending->send(std::unexpected(not_found_text(*name)));
    return TRUE;
}

std::expected<OpenOptions, std::string> decode_open_options(JSCValue* message) {
    if (!jsc_value_is_string(message))
        return std::unexpected("malformed dialog message: expected the options as JSON text");
    char* chars = jsc_value_to_string(message);
    const bool too_deep = nested_deeper_than(chars, kMaxJsonDepth);
    Json options = too_deep ? Json() : Json::parse(chars, nullptr, false);
    g_free(chars);
    if (!options.is_object())
        return std::unexpected("malformed dialog message: expected a JSON object of options");
    OpenOptions decoded;
    for (auto [key, flag] :
         {std::pair{"directory", &decoded.directory}, std::pair{"multiple", &decoded.multiple}}) {
        if (auto it = options.find(key); it != options.end() && !it->is_null()) {
            if (!it->is_boolean())
                return std::unexpected(
                    fmt::format("invalid dialog option `{}`: expected true or false", key));
            *flag = it->get<bool>();
        }
    }
    if (auto it = options.find("title"); it != options.end() && !it->is_null()) {
        if (!it->is_string())
            return std::unexpected("invalid dialog option `title`: expected a text");
        decoded.title = it->get<std::string>();
    }
    return decoded;
}

gboolean on_dialog(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                   Channel* channel) {
    if (!from_app_page(channel->view)) {
        reject(reply, "dialogs are shown only for the app's own page");
        return TRUE;
    }
    auto options = decode_open_options(message);
    if (!options) {
        reject(reply, options.error());
        return TRUE;
    }
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
    show_open_dialog(*channel->dialogs, *options, [pending, multiple = options->multiple](auto paths) {
        Json answer = nullptr;
        if (multiple && !paths.empty())
            answer = paths;
        else if (!paths.empty())
            answer = paths.front();
        pending->send(json_text(answer));
    });
    return TRUE;
}

} // namespace

bool is_app_uri(std::string_view uri) {
    return uri.starts_with(kAppOrigin) && uri.size() > kAppOrigin.size() && uri[kAppOrigin.size()] == '/';
}

void connect_channel(WebKitUserContentManager* manager, Channel& channel) {
    g_signal_connect(manager, fmt::format("script-message-with-reply-received::{}", kInvokeHandler).c_str(),
                     G_CALLBACK(on_invoke), &channel);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, kInvokeHandler, nullptr);
    g_signal_connect(manager, fmt::format("script-message-with-reply-received::{}", kDialogHandler).c_str(),
                     G_CALLBACK(on_dialog), &channel);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, kDialogHandler, nullptr);
}

void emit_event(const Channel& channel, std::string_view event, const Json& payload) {
    // The page's listeners subscribe to this DOM event (page/src/lib/shell/index.ts).
    std::string script =
        fmt::format("window.dispatchEvent(new CustomEvent(\"klov:event\",{{detail:{{event:{},"
                    "payload:{}}}}}));",
                    json_text(std::string(event)), json_text(payload));
    on_main_thread([&channel, script = std::move(script)] {
        if (!from_app_page(channel.view))
            return;
        webkit_web_view_evaluate_javascript(channel.view, script.data(), static_cast<gssize>(script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
    });
}

} // namespace klov
