// Choosing how the web view draws: on the GPU when there is one, otherwise without compositing.
#include "shell/renderer.h"

#include <cstdlib>
#include <filesystem>

namespace klov {

namespace {

// A GPU the GL can draw with shows as a render node of the kernel's graphics devices.
bool has_gpu() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        if (entry.path().filename().string().starts_with("renderD"))
            return true;
    }
    return false;
}

constexpr const char* kGdkGl = "GDK_GL";
constexpr const char* kNoDmabufRenderer = "WEBKIT_DISABLE_DMABUF_RENDERER";

} // namespace

Renderer choose_renderer() {
    if (has_gpu())
        return {.compositing = true};
    // Without a GPU the view paints without compositing (shell.cpp), and nothing else in the window draws
    // with GL, yet GTK and WebKit both set up Mesa's software GL (llvmpipe, with LLVM) before the web process
    // is even launched: GTK probes GLX as it opens the display, and WebKit's context sets up EGL for the
    // renderer that hands composited frames to the window. With both switched off the web process is
    // launched 100-150 ms sooner, and the page starts as much sooner (start-up bench, old and new build in
    // turn, twice each: process start to page start 519-552 -> 395-445 ms; to the text of the active tab of
    // 20 × 1 MB drawn 838-883 -> 705-776 ms). WebKit still sets up EGL, but after launching the web
    // process, while that process loads. What is painted stays the same, pixel for pixel (editor, find bar,
    // palette and folder picker): both switches only concern GL. A user who set either has chosen.
    if (std::getenv(kGdkGl) != nullptr || std::getenv(kNoDmabufRenderer) != nullptr)
        return {.compositing = false};
    setenv(kGdkGl, "disable", 1);
    setenv(kNoDmabufRenderer, "1", 1);
    return {.compositing = false, .gl_switched_off = true};
}

void restore_gl_environment(const Renderer& renderer) {
    if (!renderer.gl_switched_off)
        return;
    // Set to their defaults rather than removed: removing a variable shifts the environment table under
    // other threads' reads.
    setenv(kGdkGl, "", 1);
    setenv(kNoDmabufRenderer, "0", 1);
}

} // namespace klov
