// How the web view draws on this machine.
#pragma once

namespace klov {

// How the web view draws on this machine, decided once at start-up.
struct Renderer {
    // Composited on the GPU, scrolling off the page's thread; without a GPU the view repaints what changed.
    bool compositing = false;
    // Whether choose_renderer set the variables below for GTK and WebKit (a user's own values are kept).
    bool gl_switched_off = false;
};

// Looks for a GPU and, without one, tells GTK and WebKit to skip the GL set-ups that only compositing uses.
// Changes the process's environment: call it before any thread exists.
Renderer choose_renderer();

// Once GTK has opened the display and the web view has launched its web process, both have read the
// variables: they are put back to their defaults for the programs the application starts (a file manager).
void restore_gl_environment(const Renderer& renderer);

} // namespace klov
