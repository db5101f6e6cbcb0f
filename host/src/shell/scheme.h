// The page served from the executable under its own scheme.
#pragma once

#include "shell/page_files.h"

#include <span>
#include <webkit2/webkit2.h>

namespace klov {

// Serves the embedded page under the app's scheme. The scheme is secure and CORS-enabled, so the page's
// module script (loaded with `crossorigin`) and its local storage work as on any secure origin. `files` must
// outlive the context.
void register_page_scheme(WebKitWebContext* context, std::span<const EmbeddedFile> files);

} // namespace klov
