// Key presses for the benches' pages, whose harness records each key's latency in window.__lat and the
// page's own work in window.__work.
import { focusWindow, xdotool } from '../lib/klov.mjs';
import { waitFor } from '../lib/webdriver.mjs';

/**
 * Types `count` letters one at a time, each after the frame of the one before: for references too slow to
 * take a burst. Answers what the script `read` returns once they are measured.
 */
export async function typeKeysSlowly(app, count, read) {
  await app.run('window.__lat = []; window.__work = []; window.__stamps = [];');
  await focusWindow();
  for (let i = 1; i <= count; i++) {
    await xdotool('key', 'a');
    await waitFor(async () => (await app.run('return window.__lat.length')) >= i, {
      what: 'the key measured',
      timeoutMs: 300_000,
      intervalMs: 100,
    });
  }
  return app.run(read);
}
