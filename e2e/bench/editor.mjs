// The editor in the real web view: key press to painted frame while typing, wheel scrolling, start-up with
// stored tabs, and memory, each beside a plain <textarea> holding the same text in the same web view.
//
// Key press to painted frame: the key event's timeStamp; in the first animation frame after the key a message
// is posted on a MessageChannel; its arrival (the frame has been painted by then) ends the measure. The keys
// are real key presses through the X server (xdotool). The page's own work per key runs from a capturing
// keydown listener on the window to a microtask queued by a bubbling one, after the editor's and Svelte's
// updates (the workbench's own capturing listener, installed first, runs just before it).
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, rmSync } from 'node:fs';
import { setTimeout as delay } from 'node:timers/promises';
import { focusWindow, mainWindow, openApp, startKlovDriver, tempFolder, xdotool } from '../lib/klov.mjs';
import { descendants, memory, processName } from '../lib/processes.mjs';
import { waitFor } from '../lib/webdriver.mjs';
import { programPid, quit, restart, storeWorkspace } from '../lib/workspace.mjs';
import { SLOW, framesDuring, heldLine } from './frames.mjs';
import { fmt, mean, median, percentile } from './stats.mjs';
import { typeKeysSlowly } from './keys.mjs';
import { makeText, textareaPage } from './texts.mjs';

const KEYS = Number(process.env.KLOV_BENCH_KEYS ?? 300);
// xdotool waits half its delay after the press and half after the release: presses about 40 ms apart, a
// fast typist's burst. The gap is measured and printed.
const XDOTOOL_DELAY = 80;


//
// Each key's latency is also cut in parts on the page's own clock: the key's timeStamp comes from the X
// server's clock through the UI process, and in some runs it is off by several milliseconds (medians below
// zero were seen), while the parts below are not. From the handler's start to the key's animation frame
// (the page's work and the wait for a frame); in the frame, its animation-frame callbacks, style and layout
// (to a ResizeObserver's first report, delivered right after layout; the element observed anew at each key)
// and the rest, painting and handing the frame over (to the message).
//
// A key that adds a row to the text (its line wraps once more) moves what lies below the row: the rows under
// it go down, or, at the bottom of the view, the view scrolls by a row; either way the frame repaints all
// the view below the row, or all of it, not the row alone (unless the row is the last and the view has room
// under it). Such keys are told by the text's height, read after the frame: the editor's extent (its rows'
// height), or a text area's scroll height (which counts only once the text passes the text area's box).
//
// The collections of the script's heap during a burst are counted too, by a weakly held object looked at on
// each key: it is gone once one has run. The page's garbage, not its time, decides how often they come.
const harness = `
  window.__lat = []; window.__work = []; window.__stamps = [];
  window.__parts = []; window.__scrolled = []; window.__grew = []; window.__gc = 0;
  const textHeight = () => document.querySelector('.extent')?.style.marginTop ?? document.querySelector('textarea')?.scrollHeight;
  let sentinel = new WeakRef({});
  let start = 0;
  // Whether the key's frame scrolled the view: a key that adds a row at the bottom of the view scrolls it,
  // and the frame then repaints the whole view.
  let scrolled = false;
  window.addEventListener('scroll', () => (scrolled = true), true);
  let frameStart = 0;
  let laidOut = 0;
  const observer = new ResizeObserver(() => (laidOut = performance.now()));
  window.addEventListener('keydown', (e) => {
    if (sentinel.deref() === undefined) {
      window.__gc++;
      sentinel = new WeakRef({});
    }
    start = performance.now();
    scrolled = false;
    const handled = start;
    const heightBefore = textHeight();
    const stamp = e.timeStamp;
    window.__stamps.push(stamp);
    observer.unobserve(document.body);
    observer.observe(document.body);
    requestAnimationFrame(() => {
      frameStart = performance.now();
      // Closed once heard: channels left open piled up over a burst and made each later frame dearer, for
      // the editor and the reference alike (the main thread's time per key grew by half over 1,300 keys).
      const ch = new MessageChannel();
      ch.port1.onmessage = () => {
        const now = performance.now();
        window.__lat.push(now - stamp);
        window.__parts.push([frameStart - handled, laidOut - frameStart, now - laidOut]);
        window.__scrolled.push(scrolled);
        window.__grew.push(textHeight() !== heightBefore);
        ch.port1.close();
      };
      ch.port2.postMessage(0);
    });
  }, true);
  window.addEventListener('keydown', () => {
    const s = start;
    queueMicrotask(() => window.__work.push(performance.now() - s));
  });
`;

const letters = (count) => Array.from({ length: count }, (_, i) => 'abcdefghij'[i % 10]).join('');

// The first keys of a burst meet a page still settling (a textarea's first key took seconds): they are left
// out, for the editor and the references alike.
const WARM_UP = 10;
const measured = `const from = window.__lat.length > ${WARM_UP} * 2 ? ${WARM_UP} : 0;
  return { lat: window.__lat.slice(from), work: window.__work.slice(from), stamps: window.__stamps.slice(from),
    parts: window.__parts.slice(from), scrolled: window.__scrolled?.slice(from), grew: window.__grew?.slice(from),
    gc: window.__gc };`;

/** Types `count` letters in a burst; answers the latencies, the page's own work and the key stamps. */
async function typeKeys(app, count) {
  await app.run(
    'window.__lat = []; window.__work = []; window.__stamps = []; window.__parts = []; window.__scrolled = []; window.__grew = []; window.__gc = 0;',
  );
  await focusWindow();
  // In runs of 50: one xdotool call must end within its time limit on a loaded machine.
  for (let typed = 0; typed < count; typed += 50) {
    await xdotool('type', '--delay', String(XDOTOOL_DELAY), letters(Math.min(50, count - typed)));
  }
  await waitFor(async () => (await app.run('return window.__lat.length')) >= count, {
    what: 'every key measured',
    timeoutMs: 120_000,
  });
  return app.run(measured);
}

// The p99 of a burst is its third-worst key, which the machine's load alone can move by several ms: the p95
// and the count of keys over 8 ms (half a frame) show a trend through that noise.
const SLOW_KEY_MS = 8;
const tail = (lat) => `p95 ${fmt(percentile(lat, 95))}  over ${SLOW_KEY_MS} ms ${String(lat.filter((l) => l > SLOW_KEY_MS).length).padStart(3)}`;

/** The latencies of a burst's keys that added a row, and of the others. */
function byRowAdded({ lat, scrolled, grew }) {
  const added = (i) => Boolean(grew?.[i] || scrolled?.[i]);
  return { adding: lat.filter((_, i) => added(i)), others: lat.filter((_, i) => !added(i)), added };
}

// The page's clock has a resolution of 1 ms here: the mean of the own work says more than its median.
const row = (label, { lat, work, stamps, parts, scrolled, grew, gc }, cpu = '') => {
  const gaps = stamps.slice(1).map((t, i) => t - stamps[i]);
  const part = (i) => fmt(mean(parts.map((p) => p[i]))).trim();
  const fromHandler = parts?.length ? median(parts.map((p) => p[0] + p[1] + p[2])) : NaN;
  const split = parts?.length
    ? `   from the handler: median ${fmt(fromHandler).trim()}; means: to frame ${part(0)}, callbacks+style+layout ${part(1)}, paint ${part(2)}`
    : '';
  console.log(
    `  ${label.padEnd(40)} median ${fmt(median(lat))}  p99 ${fmt(percentile(lat, 99))}  ${tail(lat)}` +
      `   own work mean ${fmt(mean(work))}  p99 ${fmt(percentile(work, 99))}${split}` +
      `   (${lat.length} keys, ${Math.round(median(gaps))} ms apart; ${gc} collections in the burst)${cpu}`,
  );
  const { adding, others: still, added } = byRowAdded({ lat, scrolled, grew });
  if (adding.length > 0) {
    const addingParts = parts.filter((_, i) => added(i));
    const addingPart = (i) => fmt(mean(addingParts.map((p) => p[i]))).trim();
    const scrolling = scrolled.filter(Boolean).length;
    console.log(
      `    ${adding.length} keys added a row (${scrolling} scrolled the view): median ${fmt(median(adding))}  max ${fmt(Math.max(...adding))}` +
        ` (means: to frame ${addingPart(0)}, callbacks+style+layout ${addingPart(1)}, paint ${addingPart(2)});` +
        ` the others median ${fmt(median(still))}  p99 ${fmt(percentile(still, 99))}  ${tail(still)}`,
    );
  }
};

// ---- CPU time of the web process, the program and the X server

// Latencies and frame intervals follow the load of everything else on the machine; the CPU time that the
// web process spends on the same keys or notches depends much less on it. Its main thread runs the script,
// style, layout and the recording of paint; its other threads raster and composite, which without a GPU
// (under Xvfb) is the larger part. Those are told apart by their names: the GL rasterizer's threads
// (llvmpipe, drawing every frame the compositor asks for, in proportion to the area it redraws), the
// compositor's own thread, and the painters of the layers' tiles. The script engine's compiler threads
// and its collector's helpers are counted too: after each start the page's script is compiled again while
// the keys come (the editor's first burst keeps a compiler thread busy about 1 ms a key, a text area's
// 0.1 ms).
const CLOCK_TICKS = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));
const THREADS = [
  ['GL', /^llvmpipe-/],
  ['compositor', /Compositor$/],
  ['painting', /^Skia(CPU|GPU)Worker$/],
  ['JIT', /^JITWorker/],
  ['GC', /^HeapHelper/],
];

// The program's own process puts each frame the web process hands over into its window, through the X
// server; how the frame is made (composited by GL, or painted in place with compositing off) moves work
// between the three, so the program's and the X server's CPU are counted beside the web process's.
const xServer = readdirSync('/proc').find((p) => {
  try {
    return processName(p) === 'Xvfb' && readFileSync(`/proc/${p}/cmdline`, 'utf8').split('\0').includes(process.env.DISPLAY);
  } catch {
    return false;
  }
});

function webProcessCpu(driver) {
  const [pid] = descendants(driver.pid).filter((p) => processName(p) === 'WebKitWebProces');
  // A thread may end between the listing of the threads and the read of its file: it counts nothing.
  const read = (path) => {
    try {
      return readFileSync(path, 'utf8');
    } catch {
      return null;
    }
  };
  const ms = (path) => {
    const stat = read(path);
    if (stat === null) return 0;
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return ((Number(fields[11]) + Number(fields[12])) * 1000) / CLOCK_TICKS;
  };
  const groups = Object.fromEntries(THREADS.map(([group]) => [group, 0]));
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    const name = read(`/proc/${pid}/task/${task}/comm`)?.trim() ?? '';
    const group = THREADS.find(([, pattern]) => pattern.test(name))?.[0];
    if (group) groups[group] += ms(`/proc/${pid}/task/${task}/stat`);
  }
  return {
    main: ms(`/proc/${pid}/task/${pid}/stat`),
    all: ms(`/proc/${pid}/stat`),
    groups,
    program: ms(`/proc/${programPid(driver)}/stat`),
    x: xServer ? ms(`/proc/${xServer}/stat`) : NaN,
  };
}

/**
 * Runs `action` (`count` keys or notches); answers its value and the CPU time per one of the web process, the
 * program's own process and the X server, printable.
 */
async function withCpu(driver, count, unit, action) {
  const before = webProcessCpu(driver);
  const value = await action();
  const after = webProcessCpu(driver);
  const main = (after.main - before.main) / count;
  const rest = (after.all - before.all) / count - main;
  const groups = THREADS.map(([group]) => `${group} ${fmt((after.groups[group] - before.groups[group]) / count).trim()}`);
  const per = (key) => fmt((after[key] - before[key]) / count).trim();
  return {
    value,
    text:
      `   CPU per ${unit}: main thread ${fmt(main)}, other threads ${fmt(rest)} (${groups.join(', ')});` +
      ` program ${per('program')}, X server ${per('x')}`,
  };
}

/**
 * The web process's CPU time over 2 s at rest, where only a caret's blink changes what is shown; apart from
 * the frame recorder, whose own frames cost the compositor too.
 */
const idleCpu = (driver) => withCpu(driver, 2, 'second', () => delay(2000));

const editorFocused = (app) =>
  waitFor(
    async () => {
      const focused = await app.run('return document.activeElement?.getAttribute("aria-label") === "Editor input"');
      if (!focused) throw new Error(`the page shows ${JSON.stringify(await app.run('return document.body.innerText.slice(0, 300)'))}`);
      return true;
    },
    { what: 'the editor focus', timeoutMs: 60_000 },
  );

/** Restarts the program on a new workspace whose one note (made in the page) is open at the given caret. */
async function openNote(driver, app, bytes, caret, styled = false) {
  const { lines, lastLength } = await app.run(makeText, bytes, 1, styled);
  const at = {
    start: { cursorLine: 0, cursorCol: 0 },
    middle: { cursorLine: lines >> 1, cursorCol: 10 },
    end: { cursorLine: lines - 1, cursorCol: lastLength },
  }[caret];
  await storeWorkspace(app, tempFolder(), { tabs: [{ note: 0, ...at }] });
  const next = await restart(driver, app);
  await editorFocused(next);
  return next;
}

/**
 * Starts the program afresh without a workspace, so that no editor, buffer or timer of the page's is left
 * behind, and replaces the page with a plain <textarea> holding the same text, focused at the end or in the
 * middle. Answers the program.
 */
async function showTextarea(driver, app, bytes, where) {
  await app.run('localStorage.removeItem("klov-pad:lastWorkspace")');
  app = await restart(driver, app);
  await app.run(makeText, bytes, 0);
  await app.run(textareaPage, where);
  await app.runAsync('requestAnimationFrame(() => requestAnimationFrame(() => arguments[0]()))');
  return app;
}

/**
 * The references for the keys that add a row: a <textarea> in the editor's box (`box`, the viewport's
 * rectangle, with the text's left edge and font), holding prose to twice its height, focused at its end
 * (scrolled there) or in its middle. At the end the typed line wraps onto new rows at the bottom and the
 * text area scrolls by a row, as the editor does at the end of a long note; in the middle the rows below the
 * typed line move down. What the web view itself charges for such a frame over the same area. Answers the
 * program and the size.
 */
async function showTextareaInBox(driver, app, box, where) {
  // Lines of about 80 units, each one row or two.
  const bytes = Math.ceil((2 * box.height) / box.rowHeight) * 82;
  app = await showTextarea(driver, app, bytes, where);
  await app.run(
    `const [box, where] = arguments;
     const area = document.querySelector('textarea');
     area.style.cssText = \`position:fixed;left:\${box.left}px;top:\${box.top}px;width:\${box.width}px;height:\${box.height}px;\` +
       \`box-sizing:border-box;padding:0 0 0 \${box.textLeft}px;border:0;font:\${box.font}\`;
     area.scrollTop = where === 'end' ? area.scrollHeight : (area.scrollHeight - area.clientHeight) / 2;`,
    box,
    where,
  );
  await app.runAsync('requestAnimationFrame(() => requestAnimationFrame(() => arguments[0]()))');
  return { app, bytes };
}

/**
 * What the web view charges for a frame that repaints the editor's box (`box`) and nothing else: a block of
 * the box's size holding only a background, moved by a row every 40 ms, as the rows under a key that adds a
 * row move. From the frame's start to the message posted in it; answers the times and the program.
 */
async function boxRepaints(driver, app, box) {
  await app.run('localStorage.removeItem("klov-pad:lastWorkspace")');
  app = await restart(driver, app);
  const times = await app.runAsync(
    `const [box, done] = arguments;
     document.body.replaceChildren();
     const block = document.createElement('div');
     block.style.cssText = \`position:fixed;left:\${box.left}px;top:\${box.top}px;width:\${box.width}px;height:\${box.height}px;background:#fafafa\`;
     document.body.append(block);
     const times = [];
     const step = () => {
       block.style.top = \`\${box.top + (times.length % 2) * box.rowHeight}px\`;
       requestAnimationFrame(() => {
         const start = performance.now();
         const ch = new MessageChannel();
         ch.port1.onmessage = () => {
           times.push(performance.now() - start);
           ch.port1.close();
           if (times.length < 60) setTimeout(step, 40);
           else done(times.slice(${WARM_UP}));
         };
         ch.port2.postMessage(0);
       });
     };
     setTimeout(step, 200);`,
    box,
  );
  return { app, times };
}

/**
 * The second reference: the whole workbench (sidebar, tab bar, bottom bar) with a 1 KB note open, its editor
 * taken out and a plain <textarea> in its place holding the same text, focused at the end. What it costs
 * beyond the bare <textarea> is the workbench's; what the editor costs beyond it is the editor's.
 */
async function showWorkbenchTextarea(driver, app, bytes) {
  app = await openNote(driver, app, bytes, 'end');
  await app.run(makeText, bytes, 0);
  await app.run(`
    const viewport = document.querySelector('.viewport');
    const area = document.createElement('textarea');
    area.spellcheck = false;
    area.style.cssText = 'position:absolute;inset:0;width:100%;height:100%;font:13px monospace';
    area.value = window.__text;
    viewport.replaceWith(area);
    area.focus();
    area.setSelectionRange(area.value.length, area.value.length);
    delete window.__text;
    delete window.__workspaceTexts;
  `);
  await app.runAsync('requestAnimationFrame(() => requestAnimationFrame(() => arguments[0]()))');
  return app;
}

/**
 * The scrolling's second reference: the page replaced by one scrolled element holding the same text as plain
 * lines: what the web view itself achieves in scrolling text, without any editor or text control.
 */
async function showPlainPage(driver, app, bytes) {
  await app.run('localStorage.removeItem("klov-pad:lastWorkspace")');
  app = await restart(driver, app);
  await app.run(makeText, bytes, 0);
  await app.run(`
    document.body.replaceChildren();
    const plain = document.createElement('div');
    plain.id = 'plain';
    plain.style.cssText = 'position:fixed;inset:0;overflow:auto;white-space:pre;font:13px monospace';
    plain.textContent = window.__text;
    document.body.append(plain);
    delete window.__text;
    delete window.__workspaceTexts;
  `);
  await app.runAsync('requestAnimationFrame(() => requestAnimationFrame(() => arguments[0]()))');
  return app;
}

const sizes = [
  ['1 KB', 1024],
  ['1 MB', 1 << 20],
  ['16 MB', 16 << 20],
];

// ---- key press to painted frame

async function typing(driver) {
  console.log(`key press to painted frame: bursts of ${KEYS} real key presses`);
  let app = await openApp(driver);
  const klov = [];
  for (const [label, bytes] of sizes) {
    for (const where of ['end', 'middle']) {
      app = await openNote(driver, app, bytes, where);
      await app.run(harness);
      const { value: result, text } = await withCpu(driver, KEYS, 'key', () => typeKeys(app, KEYS));
      klov.push({ label: `Klov ${label} at the ${where}`, where, bytes, result });
      row(`Klov ${label}, typing at the ${where}`, result, text);
    }
  }
  const box = await app.run(
    `const v = document.querySelector('.viewport').getBoundingClientRect();
     const row = getComputedStyle(document.querySelector('.viewport .row'));
     const text = document.querySelector('.viewport .text').getBoundingClientRect();
     return { left: v.left, top: v.top, width: v.width, height: v.height, textLeft: text.left - v.left,
       rowHeight: parseFloat(row.height), font: \`\${row.fontSize}/\${row.height} \${row.fontFamily}\` };`,
  );
  let reference;
  for (const [label, bytes] of sizes) {
    app = await showTextarea(driver, app, bytes, 'end');
    await app.run(harness);
    if (bytes <= 4096) {
      const { value, text } = await withCpu(driver, KEYS, 'key', () => typeKeys(app, KEYS));
      reference = value;
      row(`reference <textarea> ${label}, at the end`, reference, text);
    } else {
      // Seconds per key: a few keys, each typed once the one before has been drawn.
      row(`reference <textarea> ${label}, at the end`, await typeKeysSlowly(app, bytes > 4 << 20 ? 3 : 10, measured));
    }
  }
  const inBox = {};
  for (const where of ['end', 'middle']) {
    const shown = await showTextareaInBox(driver, app, box, where);
    app = shown.app;
    await app.run(harness);
    const { value, text } = await withCpu(driver, KEYS, 'key', () => typeKeys(app, KEYS));
    inBox[where] = value;
    row(`reference <textarea> ${Math.round(shown.bytes / 1024)} KB in the editor's box, at its ${where}`, value, text);
  }
  const repaints = await boxRepaints(driver, app, box);
  app = repaints.app;
  console.log(
    `  reference: the editor's box repainted, a background alone   median ${fmt(median(repaints.times))}  p99 ${fmt(percentile(repaints.times, 99))}` +
      `   (frame start to its message, ${repaints.times.length} frames)`,
  );
  app = await showWorkbenchTextarea(driver, app, 1024);
  await app.run(harness);
  const { value: workbench, text } = await withCpu(driver, KEYS, 'key', () => typeKeys(app, KEYS));
  row('reference: workbench, <textarea> for editor', workbench, text);
  const [refMedian, refP99] = [median(reference.lat), percentile(reference.lat, 99)];
  // The key's stamp and the page's clock differ by a fraction of a millisecond that varies: a time is no
  // worse than the reference's when it is not more to the tenth of a millisecond.
  const noWorse = (time, ref) => Math.round(time * 10) <= Math.round(ref * 10);
  console.log(`  goal: every size no worse than the <textarea> at 1 KB (median ${fmt(refMedian)}, p99 ${fmt(refP99)})`);
  for (const { label, result } of [{ label: 'workbench, <textarea> for editor', result: workbench }, ...klov]) {
    const [m, p] = [median(result.lat), percentile(result.lat, 99)];
    console.log(
      `    ${label.padEnd(38)} median ×${(m / refMedian).toFixed(2)}  p99 ×${(p / refP99).toFixed(2)}   ` +
        (noWorse(m, refMedian) && noWorse(p, refP99) ? 'met' : 'missed'),
    );
  }
  // The keys that add a row beside those of the <textarea> in the editor's box typed at the same place, and
  // the other keys beside the <textarea> at 1 KB.
  console.log('  keys that added a row, beside the <textarea> in the editor\'s box at the same place; the others, beside the <textarea> at 1 KB');
  for (const { label, where, result } of klov) {
    const { adding, others } = byRowAdded(result);
    const ref = byRowAdded(inBox[where]).adding;
    const [m, p] = [median(others), percentile(others, 99)];
    console.log(
      `    ${label.padEnd(38)} ${String(adding.length).padStart(2)} added: ` +
        (adding.length > 0 && ref.length > 0
          ? `median ×${(median(adding) / median(ref)).toFixed(2)}  max ×${(Math.max(...adding) / Math.max(...ref)).toFixed(2)}`
          : 'none to compare'.padEnd(26)) +
        `   the others: median ×${(m / refMedian).toFixed(2)}  p99 ×${(p / refP99).toFixed(2)}   ${noWorse(m, refMedian) && noWorse(p, refP99) ? 'met' : 'missed'}`,
    );
  }
  for (const { label, bytes, result } of klov.filter((k) => k.bytes === 16 << 20)) {
    const own = mean(result.work);
    console.log(`  goal: own work per key under 2 ms at 16 MB: ${label} mean ${fmt(own)}   ${own < 2 ? 'met' : 'missed'}`);
  }
  return app;
}

// ---- wheel scrolling

/**
 * A line of missed frames, and one of what the slow and the other frames held (see frames.mjs): an interval
 * over 25 ms is a slow frame.
 */
const frameRow = (label, frames, extra = '') => {
  const intervals = frames.map((f) => f.interval);
  console.log(
    `  ${label.padEnd(40)} ${String(intervals.filter((f) => f > SLOW).length).padStart(4)} missed of ${frames.length} frames` +
      `   longest ${fmt(Math.max(...intervals))}${extra}`,
  );
  heldLine(frames);
};

/** Turns the wheel down `notches` times over the middle of the window, 16 ms apart. */
async function wheel(notches) {
  const window = await mainWindow();
  await focusWindow();
  await xdotool('mousemove', '--window', window, '700', '400');
  await xdotool('click', '--repeat', String(notches), '--delay', '16', '5');
}

/** Drags the scroll bar's thumb of the element `selector` from the top to the bottom in about two seconds. */
async function dragThumb(app, selector) {
  const box = await app.run(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     return { right: r.right, top: r.top, bottom: r.bottom };`,
    selector,
  );
  const window = await mainWindow();
  // The page fills the window under the menu bar.
  const windowHeight = Number((await xdotool('getwindowgeometry', window)).match(/Geometry: \d+x(\d+)/)[1]);
  const offset = windowHeight - (await app.run('return window.innerHeight'));
  const x = Math.round(box.right - 4);
  await xdotool('mousemove', '--window', window, String(x), String(Math.round(box.top + offset + 4)));
  await xdotool('mousedown', '1');
  const steps = 120;
  for (let i = 1; i <= steps; i++) {
    const y = box.top + offset + 4 + ((box.bottom - box.top) * i) / steps;
    await xdotool('mousemove', '--window', window, String(x), String(Math.round(y)));
    await delay(16);
  }
  await xdotool('mouseup', '1');
}

/** The editor's scroll offset once it holds: a wheel's scroll may still be running after its last notch. */
const atRest = (app) =>
  app.runAsync(
    `const [done] = arguments;
     const v = document.querySelector('.viewport');
     let last = -1;
     const poll = () => {
       if (v.scrollTop === last) done(last);
       else {
         last = v.scrollTop;
         setTimeout(poll, 150);
       }
     };
     poll();`,
  );

/**
 * Puts the editor's view at the top, the middle or the bottom of its note and answers the offset there. The
 * view comes to rest first: a wheel's scroll still running would carry it back over the new offset. The
 * bottom lies far enough above the end for the notches to scroll all the way (the last 60,000 px; 600
 * notches scroll about 50,000): at the very end they would scroll nothing, and measure a page at rest.
 */
async function scrollTo(app, where) {
  await atRest(app);
  await app.run(
    `const v = document.querySelector('.viewport');
     const range = v.scrollHeight - v.clientHeight;
     v.scrollTop = { top: 0, middle: range / 2, bottom: range - 60000 }[arguments[0]];`,
    where,
  );
  return atRest(app);
}

async function scrolling(driver, app) {
  const NOTCHES = 600;
  console.log(`scrolling a 200,000-line note: missed frames (animation-frame intervals over 25 ms; goal: none)`);
  app = await openNote(driver, await restart(driver, app), 16 << 20, 'start');
  const scroller = '.viewport';
  const place = () => app.run(`const v = document.querySelector('.viewport'); return [v.scrollTop, v.scrollHeight];`);
  frameRow('Klov, page at rest (2 s)', await framesDuring(app, () => delay(2000)), (await idleCpu(driver)).text);
  for (const label of ['top', 'middle', 'bottom']) {
    const before = await scrollTo(app, label);
    const { value: frames, text } = await withCpu(driver, NOTCHES, 'notch', () => framesDuring(app, () => wheel(NOTCHES), scroller));
    const after = await atRest(app);
    frameRow(`Klov, ${NOTCHES} wheel notches at the ${label}`, frames, `   scrolled ${Math.round(after - before)} px${text}`);
  }
  // The caret, at the start, is far out of view by now.
  await atRest(app);
  console.log(`  ${'Klov at rest, caret out of view'.padEnd(40)}${(await idleCpu(driver)).text}`);
  await scrollTo(app, 'top');
  const frames = await framesDuring(app, () => dragThumb(app, scroller), scroller);
  const [top, height] = await place();
  frameRow('Klov, scroll bar dragged top to bottom', frames, `   ended at ${Math.round((100 * top) / height)} %`);

  // Every row styled: each one built while scrolling is cut into pieces of its own.
  app = await openNote(driver, app, 16 << 20, 'start', true);
  for (const label of ['top', 'middle']) {
    const before = await scrollTo(app, label);
    const { value: frames, text } = await withCpu(driver, NOTCHES, 'notch', () => framesDuring(app, () => wheel(NOTCHES), scroller));
    const after = await atRest(app);
    frameRow(`Klov Markdown, ${NOTCHES} notches at the ${label}`, frames, `   scrolled ${Math.round(after - before)} px${text}`);
  }

  app = await showTextarea(driver, app, 16 << 20, 'start');
  await app.run(`document.querySelector('textarea').setSelectionRange(0, 0); document.querySelector('textarea').scrollTop = 0;`);
  console.log(`  ${'reference <textarea> at rest'.padEnd(40)}${(await idleCpu(driver)).text}`);
  const area = await withCpu(driver, NOTCHES, 'notch', () => framesDuring(app, () => wheel(NOTCHES)));
  frameRow(`reference <textarea>, ${NOTCHES} notches at the top`, area.value, area.text);
  await app.run(`document.querySelector('textarea').scrollTop = 0`);
  frameRow('reference <textarea>, scroll bar dragged', await framesDuring(app, () => dragThumb(app, 'textarea')));

  app = await showPlainPage(driver, app, 16 << 20);
  const plain = await withCpu(driver, NOTCHES, 'notch', () => framesDuring(app, () => wheel(NOTCHES), '#plain'));
  frameRow(`reference plain page, ${NOTCHES} notches at the top`, plain.value, plain.text);
  return app;
}

// ---- start-up with stored tabs

// Set at the start of every document of the start-up's program (the test build runs it from
// KLOV_TEST_DOCUMENT_SCRIPT): a script sent through the driver runs only when the page's main thread is free,
// which may be long after the text was drawn. It waits until the active editor shows text, then for that
// frame to be painted, and keeps the wall-clock time of the paint and the page's own clock then, with the
// page's clock when its document had come in and when its module script had run up to its first wait.
// Text put in place by a frame callback is painted in that same frame: a frame callback asked for then would
// run a frame late, so every frame callback of the page is followed by a look at the rows, and a message
// posted from there arrives once that frame is painted.
const watchText = `
  window.__textDrawn = null;
  let seen = false;
  const textShown = () => {
    const row = document.querySelector('.viewport .row');
    return row !== null && row.textContent.replace(/\\u200b/g, '') !== '';
  };
  const afterPaint = () => {
    seen = true;
    observer.disconnect();
    const ch = new MessageChannel();
    ch.port1.onmessage = () => {
      const n = performance.getEntriesByType('navigation')[0];
      window.__textDrawn = {
        wall: performance.timeOrigin + performance.now(),
        page: performance.now(),
        document: n.responseEnd,
        script: n.domContentLoadedEventStart,
      };
    };
    ch.port2.postMessage(0);
  };
  const frame = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) =>
    frame((time) => {
      try {
        callback(time);
      } finally {
        if (!seen && textShown()) afterPaint();
      }
    });
  const observer = new MutationObserver(() => {
    if (!seen && textShown()) frame(() => seen || afterPaint());
  });
  observer.observe(document, { childList: true, subtree: true, characterData: true });
`;

// When the program's process started, on the wall clock: its start in clock ticks since boot, placed by the
// time since boot read at the same moment (both to 10 ms).
function processStart(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const ticks = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
  const now = Date.now();
  const uptime = Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
  return now - (uptime - ticks / CLOCK_TICKS) * 1000;
}

// The start-ups' workspaces, removed once the program has gone (20 MB each).
const startFolders = [];

async function startWithTabs(driver, app, label, bytes, count) {
  // Starts on a shared machine swing by 100 ms and more: a median of 5 moved as much between runs.
  const RUNS = 11;
  app = await restart(driver, app);
  await app.run(makeText, bytes, count);
  const folder = tempFolder();
  startFolders.push(folder);
  await storeWorkspace(app, folder, {
    tabs: Array.from({ length: count }, (_, note) => ({ note, cursorLine: 0, cursorCol: 0 })),
    active: count - 1,
  });
  const fromRequest = [];
  const fromProcess = [];
  const fromPage = [];
  const phases = {
    'process start to page start': [],
    'page start to document in': [],
    'document in to first script': [],
    'first script to text drawn': [],
  };
  for (let i = 0; i < RUNS; i++) {
    // Every start restores the same session: the page stores it back as it was when it closes.
    await quit(app);
    const requested = Date.now();
    app = await openApp(driver);
    const drawn = await waitFor(() => app.run('return window.__textDrawn'), { what: 'the text drawn', timeoutMs: 60_000 });
    fromRequest.push(drawn.wall - requested);
    fromProcess.push(drawn.wall - processStart(programPid(driver)));
    fromPage.push(drawn.page);
    phases['process start to page start'].push(fromProcess.at(-1) - drawn.page);
    phases['page start to document in'].push(drawn.document);
    phases['document in to first script'].push(drawn.script - drawn.document);
    phases['first script to text drawn'].push(drawn.page - drawn.script);
  }
  console.log(
    `  ${label.padEnd(40)} request to text drawn ${fmt(median(fromRequest))}   process start to text drawn ` +
      `${fmt(median(fromProcess))}   page start to text drawn ${fmt(median(fromPage))}   (median of ${RUNS}; ` +
      `from process start: ${fromProcess.map((t) => Math.round(t)).join(' ')})`,
  );
  const medians = Object.entries(phases).map(([phase, times]) => `${phase} ${fmt(median(times))}`);
  console.log(`    medians: ${medians.join(', ')}`);
  return app;
}

// ---- memory

function webProcessMemory(driver) {
  const found = descendants(driver.pid).filter((p) => processName(p) === 'WebKitWebProces');
  return memory(found[0]);
}

async function memoryRow(label, driver) {
  await delay(2000);
  const m = webProcessMemory(driver);
  console.log(`  ${label.padEnd(40)} RSS ${String(Math.round(m.rss / 1024)).padStart(5)} MiB   PSS ${String(Math.round(m.pss / 1024)).padStart(5)} MiB`);
}

async function memoryUse(driver, app) {
  console.log('memory of the web process');
  await app.run('localStorage.removeItem("klov-pad:lastWorkspace")');
  app = await restart(driver, app);
  await memoryRow('reference: the page with no workspace', driver);
  app = await openNote(driver, app, 16 << 20, 'start');
  await memoryRow('Klov with the 16 MB note open', driver);
  app = await showTextarea(driver, app, 16 << 20, 'start');
  await memoryRow('reference <textarea> holding it', driver);
  return app;
}

// KLOV_BENCH_PARTS: the parts to run, among typing, scrolling, start and memory (all when unset).
const parts = (process.env.KLOV_BENCH_PARTS ?? 'typing,scrolling,start,memory').split(',');

/** The start-up part, on a driver of its own whose program watches for the text from each document's start. */
async function startUp() {
  process.env.KLOV_TEST_DOCUMENT_SCRIPT = watchText;
  const driver = await startKlovDriver();
  delete process.env.KLOV_TEST_DOCUMENT_SCRIPT;
  try {
    let app = await openApp(driver);
    console.log('start with stored tabs: time to the active tab\'s text drawn (goal < 600 ms for 20 × 1 MB)');
    app = await startWithTabs(driver, app, 'reference: one stored tab of 1 KB', 1024, 1);
    app = await startWithTabs(driver, app, '20 stored tabs of 1 MB', 1 << 20, 20);
    await app.close();
  } finally {
    await driver.stop();
    for (const folder of startFolders.splice(0)) rmSync(folder, { recursive: true, force: true });
  }
}

if (parts.includes('start')) await startUp();
if (parts.some((part) => part !== 'start')) {
  const driver = await startKlovDriver();
  try {
    let app = parts.includes('typing') ? await typing(driver) : await openApp(driver);
    if (parts.includes('scrolling')) app = await scrolling(driver, app);
    if (parts.includes('memory')) app = await memoryUse(driver, app);
    await app.close();
  } finally {
    await driver.stop();
  }
}
