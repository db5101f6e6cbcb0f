// What only the test build adds to the shell.
#pragma once

// Hooks that exist only in the test build (klov-test): the end-to-end tests drive the real window through
// WebKit's automation, and keep their data away from the user's.
#ifdef KLOV_TEST_BUILD

#include "shell/context.h"

#include <optional>
#include <string>
#include <webkit2/webkit2.h>

namespace klov {

// The folder named by KLOV_DATA_DIR, used instead of the user's data and cache folders.
std::optional<std::string> test_data_dir();

// Runs the script held by KLOV_TEST_DOCUMENT_SCRIPT at the start of every document of the page, before the
// page's own scripts: a benchmark watches from there what the page does while it starts.
void add_document_script(WebKitUserContentManager* content);

// Lets a WebDriver session take over `view`, the one web view the application ever has.
void allow_automation(WebKitWebContext* web_context, WebKitWebView* view, const AppContext& context);

} // namespace klov

#endif
