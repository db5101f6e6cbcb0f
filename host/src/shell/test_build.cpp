// The test build's hooks: its own data folder, a script of the test's run at the start of each document, and
// the automation of the view.
#include "shell/test_build.h"

#ifdef KLOV_TEST_BUILD

#include <cstdlib>
#include <string>

namespace klov {

std::optional<std::string> test_data_dir() {
    const char* dir = std::getenv("KLOV_DATA_DIR");
    if (dir == nullptr || *dir == '\0')
        return std::nullopt;
    return std::string(dir);
}

void add_document_script(WebKitUserContentManager* content) {
    const char* source = std::getenv("KLOV_TEST_DOCUMENT_SCRIPT");
    if (source == nullptr || *source == '\0')
        return;
    WebKitUserScript* script =
        webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

void allow_automation(WebKitWebContext* web_context, WebKitWebView* view, const AppContext& context) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    // The driver matches the capability `browserName` against the name given here.
    static const std::string name(context.package_name);
    g_signal_connect(
        web_context, "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, WebKitWebView* view) {
            WebKitApplicationInfo* info = webkit_application_info_new();
            webkit_application_info_set_name(info, name.c_str());
            webkit_application_info_set_version(info, 1, 0, 0);
            webkit_automation_session_set_application_info(session, info);
            webkit_application_info_unref(info);
            g_signal_connect(session, "create-web-view",
                             G_CALLBACK(+[](WebKitAutomationSession*, WebKitWebView* view) { return view; }),
                             view);
        }),
        view);
}

} // namespace klov

#endif
