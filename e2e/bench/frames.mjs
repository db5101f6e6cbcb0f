// Animation-frame intervals while the page scrolls, and what each frame held, shared by the scrolling parts
// of the benches:
// - scroll events dispatched since the frame before, how far they scrolled (a frame that scrolls past the rows
//   built beyond the view has rows built and laid out anew), and the page's own work for them: from a
//   capturing listener on the window to a microtask queued by a listener on the scrolled element added after
//   the page's, so after the view's update and Svelte's;
// - the frame's style and layout: from its animation-frame callback to a ResizeObserver's report, which comes
//   right after layout (the body observed anew in each frame, so that it reports every time);
// - its painting and handing over: from that report to a message posted from the callback.
import { fmt, mean } from './stats.mjs';

// `window.__frames` holds the frames; `selector`: the scrolled element, if any.
const recordFrames = `
  const [selector] = arguments;
  const frames = (window.__frames = []);
  // Each recording has its own number: the loop of the last one, which may not have seen its end yet,
  // stops instead of adding its frames to this one.
  const recording = (window.__recording = (window.__recording ?? 0) + 1);
  window.__scrollWork = 0;
  window.__scrollEvents = 0;
  window.__scrolled = 0;
  const el = selector && document.querySelector(selector);
  if (el && !el.__benchWatched) {
    el.__benchWatched = true;
    let start = 0;
    let top = el.scrollTop;
    // Read before the page's own listener changes anything, so the offset costs no layout.
    window.addEventListener('scroll', (e) => {
      if (e.target !== el) return;
      start = performance.now();
      window.__scrolled += Math.abs(el.scrollTop - top);
      top = el.scrollTop;
    }, true);
    el.addEventListener('scroll', () => queueMicrotask(() => {
      window.__scrollWork += performance.now() - start;
      window.__scrollEvents++;
    }));
  }
  let laidOut = 0;
  const observer = new ResizeObserver(() => (laidOut = performance.now()));
  let last = performance.now();
  const tick = (now) => {
    if (window.__recording !== recording) return;
    const frame = { interval: now - last, work: window.__scrollWork, events: window.__scrollEvents, scrolled: window.__scrolled, layout: 0, paint: 0 };
    const begun = performance.now();
    laidOut = 0;
    observer.unobserve(document.body);
    observer.observe(document.body);
    const ch = new MessageChannel();
    ch.port1.onmessage = () => {
      ch.port1.close();
      const end = performance.now();
      const laid = laidOut || end;
      frame.layout = laid - begun;
      frame.paint = end - laid;
    };
    ch.port2.postMessage(0);
    frames.push(frame);
    window.__scrollWork = 0;
    window.__scrollEvents = 0;
    window.__scrolled = 0;
    last = now;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
`;

/** The frames recorded while `action` runs; `selector`: the scrolled element, whose events are counted. */
export async function framesDuring(app, action, selector = null) {
  await app.run(recordFrames, selector);
  await action();
  return app.run('window.__recording++; return window.__frames;');
}

export const SLOW = 25;

/**
 * What the frames at the start of the slow intervals (over 25 ms) held, and what the others did: the
 * interval that follows a frame is as long as that frame's work and rendering.
 */
export function held(frames, slow) {
  const started = frames.slice(1).flatMap((f, i) => ((f.interval > SLOW) === slow ? [frames[i]] : []));
  if (started.length === 0) return 'none';
  const events = started.reduce((a, f) => a + f.events, 0);
  const of = (key) => fmt(mean(started.map((f) => f[key]))).trim();
  return (
    `scroll events ${(events / started.length).toFixed(1)} (${mean(started.map((f) => f.scrolled)).toFixed(0)} px), own work ${of('work')}` +
    ` (per event ${fmt(started.reduce((a, f) => a + f.work, 0) / Math.max(1, events)).trim()}),` +
    ` style and layout ${of('layout')}, painting ${of('paint')}`
  );
}

/** The line of what the slow and the other frames held (means), when the frames saw scroll events. */
export function heldLine(frames) {
  if (!frames.some((f) => f.events > 0)) return;
  console.log(`      frames each (means): slow ${held(frames, true)};  others ${held(frames, false)}`);
}
