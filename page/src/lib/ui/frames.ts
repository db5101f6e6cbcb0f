// Waiting for the web view to draw. A page that draws no frames (hidden, or run without a document) waits a
// bounded time instead, so that nothing behind the wait is held back for good.

export const FRAME_WAIT_MS = 250;

/** Resolves in a task after the next frame has been drawn, or after FRAME_WAIT_MS without one. */
export function afterNextFrame(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestAnimationFrame !== 'function') return resolve();
    const timer = setTimeout(resolve, FRAME_WAIT_MS);
    requestAnimationFrame(() =>
      setTimeout(() => {
        clearTimeout(timer);
        resolve();
      }),
    );
  });
}
