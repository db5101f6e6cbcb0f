// The workbench and the note sidebar in the real web view, each figure beside a reference from the same run:
// start-up on a workspace of 10,000 notes beside the host's open_workspace alone; typing on an open note's
// title line beside its second line, and Ctrl+N to a focused editor beside the host's create_note alone,
// with 1, 10,000 and 100,000 notes listed in the sidebar; a tab drag over 100 open
// tabs beside the same pointer motion without a drag, with and without the strip scrolling as the drag does,
// and with the least change a frame can show (a dot moved every frame) instead of the scrolling; for each, the
// time the web view's threads and the host ran.
//
// Key press to painted frame: the key event's timeStamp; in the first animation frame after the key a message
// is posted on a MessageChannel; its arrival ends the measure. The page's own work per key runs from a
// capturing keydown listener on the window to a microtask queued by a bubbling one. Keys are real presses
// through the X server.
//
// The workspaces of 100,000 notes take minutes to make: with KLOV_BENCH_WORKSPACES naming a folder, they are
// made there once and used again by later runs (a run may leave text unsaved in the note it types in).
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { binary, focusWindow, invoke, mainWindow, openApp, startKlovDriver, tempFolder, xdotool } from '../lib/klov.mjs';
import { descendants, processName } from '../lib/processes.mjs';
import { startSession, waitFor } from '../lib/webdriver.mjs';
import { fmt, mean, median, percentile } from './stats.mjs';

const NOTES = Number(process.env.KLOV_BENCH_NOTES ?? 10_000);
// The sizes of the workspaces typed in, and the Ctrl+N presses measured in each.
const SIZES = (process.env.KLOV_BENCH_SIZES ?? '1,10000,100000').split(',').map(Number);
const NEW_NOTES = Number(process.env.KLOV_BENCH_NEW_NOTES ?? 15);
const KEYS = Number(process.env.KLOV_BENCH_KEYS ?? 300);
const STARTS = Number(process.env.KLOV_BENCH_STARTS ?? 5);
const TABS = 100;
const LAST_WORKSPACE = 'klov-pad:lastWorkspace';

/** Makes `count` notes in the workspace the host has open, in parallel batches from the page; answers their ids. */
async function makeNotes(app, count, titleOf) {
  const ids = [];
  for (let from = 0; from < count; from += 250) {
    const titles = [];
    for (let i = from; i < Math.min(count, from + 250); i++) titles.push(titleOf(i));
    const made = await app.runAsync(
      `const [titles, done] = arguments;
       const call = (cmd, args) => window.webkit.messageHandlers.klov_invoke
         .postMessage({ cmd, args: JSON.stringify(args) }).then((v) => JSON.parse(v));
       Promise.all(titles.map(async (title) => {
         const { id } = await call('create_note', {});
         await call('write_note', { id, content: title + '\\nsome body text' });
         return id;
       })).then(done, (e) => done(String(e)));`,
      titles,
    );
    if (!Array.isArray(made)) throw new Error(`making notes failed: ${made}`);
    ids.push(...made);
  }
  return ids;
}

// Set at the start of every document, before the page's own scripts (the test build runs it from
// KLOV_TEST_DOCUMENT_SCRIPT): the page may draw its rows before a script sent through the driver could watch.
const watchSidebar = `
  window.__drawn = null;
  const observer = new MutationObserver(() => {
    if (!document.querySelector('.sidebar .entry')) return;
    observer.disconnect();
    requestAnimationFrame(() => {
      const ch = new MessageChannel();
      ch.port1.onmessage = () => (window.__drawn = performance.now());
      ch.port2.postMessage(0);
    });
  });
  observer.observe(document, { childList: true, subtree: true });
`;

/**
 * Starts the program and answers, on the page's clock (0 = the page's navigation start), when its
 * DOMContentLoaded came and when the first frame with sidebar rows was painted.
 */
async function startAndWatchSidebar(driver) {
  const app = await startSession(driver, binary);
  const drawn = await waitFor(() => app.run('return window.__drawn'), { what: 'the sidebar rows', timeoutMs: 120_000 });
  const loaded = await app.run('return performance.getEntriesByType("navigation")[0].domContentLoadedEventStart');
  return { app, loaded, drawn };
}

/** Milliseconds of one open_workspace, from the page to its answer. */
const timeOpenWorkspace = (app, root) =>
  app.runAsync(
    `const [path, done] = arguments;
     const t = performance.now();
     window.webkit.messageHandlers.klov_invoke.postMessage({ cmd: 'open_workspace', args: JSON.stringify({ path }) })
       .then(() => done(performance.now() - t), (e) => done(String(e)));`,
    root,
  );

async function startUp(driver, root) {
  const totals = [];
  const loads = [];
  const opens = [];
  for (let run = 0; run < STARTS; run++) {
    // The page reopens the remembered workspace by itself.
    const { app, loaded, drawn } = await startAndWatchSidebar(driver);
    totals.push(drawn);
    loads.push(loaded);
    await app.run(`localStorage.removeItem('${LAST_WORKSPACE}')`);
    await app.close();
    // The reference: a fresh program that remembers nothing, and the same open from its page.
    const bare = await openApp(driver);
    const ms = await timeOpenWorkspace(bare, root);
    if (typeof ms !== 'number') throw new Error(`open_workspace failed: ${ms}`);
    opens.push(ms);
    await bare.run(`localStorage.setItem('${LAST_WORKSPACE}', arguments[0])`, root);
    await bare.close();
  }
  const total = median(totals);
  const open = median(opens);
  console.log(`start-up on a workspace of ${NOTES} notes (median of ${totals.length} starts)`);
  console.log(`  page start to sidebar rows painted   ${fmt(total)}   (page script ran at ${fmt(median(loads)).trim()})`);
  console.log(`  reference: open_workspace alone     ${fmt(open)}   (fresh program, from its page)`);
  console.log(`  the page adds                        ${fmt(total - open)}   (goal < 100 ms)`);
  console.log(`    of which before its first script   ${fmt(median(loads))}   (WebKit loading the page)`);
}

const harness = `
  window.__lat = []; window.__work = []; window.__parts = []; window.__touched = new Set(); window.__records = 0;
  let start = 0;
  // Each key's frame cut in parts on the page's clock: from the handler to the frame, the frame's callbacks,
  // style and layout (to a ResizeObserver's report, made right after layout; the body observed anew at each
  // key), and painting (to the message).
  let frameStart = 0;
  let laidOut = 0;
  const observer = new ResizeObserver(() => (laidOut = performance.now()));
  window.addEventListener('keydown', (e) => {
    start = performance.now();
    const handled = start;
    const stamp = e.timeStamp;
    observer.unobserve(document.body);
    observer.observe(document.body);
    requestAnimationFrame(() => {
      frameStart = performance.now();
      const ch = new MessageChannel();
      ch.port1.onmessage = () => {
        const now = performance.now();
        window.__lat.push(now - stamp);
        window.__parts.push([frameStart - handled, laidOut - frameStart, now - laidOut]);
        ch.port1.close();
      };
      ch.port2.postMessage(0);
    });
  }, true);
  window.addEventListener('keydown', () => {
    const s = start;
    queueMicrotask(() => window.__work.push(performance.now() - s));
  });
  // Which sidebar rows change while typing: every mutation is charged to its row (or group header).
  new MutationObserver((records) => {
    for (const r of records) {
      const node = r.target.nodeType === 1 ? r.target : r.target.parentElement;
      window.__touched.add(node.closest('.entry, .header') ?? node);
      window.__records++;
    }
  }).observe(document.querySelector('.sidebar'), { subtree: true, childList: true, characterData: true, attributes: true });
`;

/**
 * Clicks the sidebar row of the note titled `title`, scrolling the list from the top until the row is drawn
 * (only the rows in view are).
 */
async function clickRow(app, title) {
  const found = await app.runAsync(
    `const [title, done] = arguments;
     const list = document.querySelector('.sidebar .groups');
     const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r)));
     (async () => {
       list.scrollTop = 0;
       await frame();
       for (;;) {
         const row = [...document.querySelectorAll('.sidebar .entry')].find((e) => e.title === title);
         if (row) return row.click(), true;
         if (list.scrollTop + list.clientHeight >= list.scrollHeight) return false;
         list.scrollTop += list.clientHeight;
         await frame();
       }
     })().then(done, (e) => done(String(e)));`,
    title,
  );
  if (found !== true) throw new Error(`no row titled ${title}: ${found}`);
}

const editorFocused = (app) =>
  waitFor(() => app.run('return document.activeElement?.getAttribute("aria-label") === "Editor input"'), {
    what: 'the editor to take the focus',
    timeoutMs: 60_000,
  });

/**
 * Presses `keys` until `check` (a script) answers true in the page: a press made right after the window took
 * the focus is lost now and then. Only for keys whose second press changes nothing the first did not.
 */
async function pressUntil(app, keys, check, what) {
  await waitFor(
    async () => {
      await focusWindow();
      await xdotool('key', ...keys);
      await new Promise((r) => setTimeout(r, 100));
      return app.run(check);
    },
    { what },
  );
}

const tabDirty = 'return document.querySelector(".tab.active .dot") !== null';

/**
 * Opens the note of the sidebar's first row and makes it dirty, unless it is, by a letter at the end of its
 * second and last line: the tab then stays dirty while the keys measured come and go, else each key would
 * put up or take down the dirty marks as well.
 */
async function openFirstRow(app) {
  // By its place, not its title: a live title restored with the tab may change the title meanwhile.
  await app.run('document.querySelector(".sidebar .entry").click()');
  await editorFocused(app);
  // Text left unsaved by an earlier run keeps it dirty as well.
  if (!(await app.run(tabDirty))) await pressUntil(app, ['Down', 'Down', 'End', 'z'], tabDirty, 'the tab dirty');
}

// Where the keys go: the end of the title line, or the end of the line under it, the last of the note's two
// (as the status bar tells).
const LINES = [
  ['line 1 (the title)', ['Up', 'Up', 'End'], 'Ln 1,'],
  ['line 2', ['Down', 'Down', 'End'], 'Ln 2,'],
];

/**
 * Real presses at the caret, a letter and then Backspace, so that the text is as it was after each pair (on
 * the first line each one retitles the note).
 */
async function typeKeys(app, caretKeys, status) {
  const line = `return document.querySelector('.bottom-bar .status').textContent.startsWith('${status}')`;
  await pressUntil(app, caretKeys, line, `the caret on ${status}`);
  const window = await mainWindow();
  await app.run(harness);
  const keys = [];
  for (let i = 0; i < KEYS; i++) keys.push(i % 2 === 0 ? 'x' : 'BackSpace');
  await xdotool('windowfocus', window);
  // In runs of 50: one xdotool call must end within its time limit on a loaded machine.
  for (let from = 0; from < keys.length; from += 50) await xdotool('key', '--delay', '40', ...keys.slice(from, from + 50));
  await waitFor(async () => (await app.run('return window.__lat.length')) >= KEYS, { what: 'every key measured' });
  return app.run(
    'return { lat: window.__lat, work: window.__work, parts: window.__parts, rows: window.__touched.size, records: window.__records }',
  );
}

// The key's time stamp comes from the X server's clock, off the page's by several milliseconds in some runs
// (medians below zero were seen): the time from the page's handler to the painted frame, all on the page's
// clock, is the steadier figure.
const fromHandler = ({ parts }) => parts.map((p) => p[0] + p[1] + p[2]);

const typingLine = (label, { lat, work, parts, rows, records }) => {
  const part = (i) => fmt(mean(parts.map((p) => p[i]))).trim();
  const handled = fromHandler({ parts });
  console.log(
    `  ${label.padEnd(34)} median ${fmt(median(lat))}  p99 ${fmt(percentile(lat, 99))}` +
      `   from the handler median ${fmt(median(handled))}  mean ${fmt(mean(handled))}  p99 ${fmt(percentile(handled, 99))}` +
      `   own work mean ${fmt(mean(work))}  p99 ${fmt(percentile(work, 99))}` +
      `   means: to frame ${part(0)}, callbacks+style+layout ${part(1)}, paint ${part(2)}` +
      `   sidebar rows touched ${rows} (${records} mutations)`,
  );
};

/** Reloads the page on the remembered workspace `root` and waits until its list holds `rows` rows. */
async function reopen(app, root, rows) {
  await app.run(`localStorage.setItem('${LAST_WORKSPACE}', arguments[0])`, root);
  await app.navigate('klov://app/index.html');
  // Only the rows in view are drawn; the list has the height of all of them (each day adds its header).
  await waitFor(
    () => app.run('return parseFloat(document.querySelector(".sidebar .lines")?.style.height) >= arguments[0] * 24', rows),
    { what: `${rows} rows in the sidebar`, timeoutMs: 300_000 },
  );
}

/**
 * A workspace of `count` notes, each with a title line and a line of text: made in a fresh folder, or found
 * made in the folder KLOV_BENCH_WORKSPACES names.
 */
async function workspaceOf(driver, count) {
  const kept = process.env.KLOV_BENCH_WORKSPACES;
  const root = kept ? join(kept, `notes-${count}`) : tempFolder();
  const made = join(root, '.bench-made');
  if (existsSync(made)) return root;
  mkdirSync(root, { recursive: true });
  const app = await openApp(driver);
  try {
    // A batch of notes may take the host a while on a busy disk.
    await app.setTimeouts({ script: 300_000 });
    await invoke(app, 'open_workspace', { path: root });
    const start = performance.now();
    await makeNotes(app, count, (i) => `Note ${i}`);
    console.log(`(made ${count} notes in ${((performance.now() - start) / 1000).toFixed(1)} s)`);
  } finally {
    await app.close();
  }
  writeFileSync(made, '');
  return root;
}

// Ctrl+N measured in the page: from the key's timeStamp to the focus of the new note's editor, and to the
// frame painted after it.
const newNoteHarness = `
  window.__newNote = [];
  if (!window.__newNoteTimed) {
    window.__newNoteTimed = true;
    window.addEventListener('keydown', (e) => {
      if (!e.ctrlKey || e.key !== 'n') return;
      const stamp = e.timeStamp;
      const onFocus = (f) => {
        if (f.target.getAttribute?.('aria-label') !== 'Editor input') return;
        window.removeEventListener('focusin', onFocus, true);
        const focused = performance.now() - stamp;
        requestAnimationFrame(() => {
          const ch = new MessageChannel();
          ch.port1.onmessage = () => {
            window.__newNote.push([focused, performance.now() - stamp]);
            ch.port1.close();
          };
          ch.port2.postMessage(0);
        });
      };
      window.addEventListener('focusin', onFocus, true);
    }, true);
  }
`;

const tabCount = (app) => app.run('return document.querySelectorAll(".tab").length');

/**
 * Ctrl+N, `NEW_NOTES` times, each new note's empty tab closed again by Ctrl+W (which discards it); beside
 * it the host's create_note alone from the page, each such note deleted again. Answers both.
 */
async function newNotes(app) {
  await app.run(newNoteHarness);
  const tabs = await tabCount(app);
  for (let i = 0; i < NEW_NOTES; i++) {
    await focusWindow();
    await xdotool('key', 'ctrl+n');
    await waitFor(async () => (await app.run('return window.__newNote.length')) > i, { what: 'the new note focused', timeoutMs: 60_000 });
    await new Promise((r) => setTimeout(r, 300));
    await xdotool('key', 'ctrl+w');
    await waitFor(async () => (await tabCount(app)) === tabs, { what: 'the new note closed' });
    await new Promise((r) => setTimeout(r, 300));
  }
  const page = await app.run('return window.__newNote');
  const host = [];
  for (let i = 0; i < NEW_NOTES; i++) {
    const answer = await app.runAsync(
      `const [done] = arguments;
       const call = (cmd, args) => window.webkit.messageHandlers.klov_invoke
         .postMessage({ cmd, args: JSON.stringify(args) }).then((v) => JSON.parse(v));
       const t = performance.now();
       call('create_note', {}).then(async ({ id }) => {
         const ms = performance.now() - t;
         await call('hard_delete_note', { id });
         done(ms);
       }, (e) => done(String(e)));`,
    );
    if (typeof answer !== 'number') throw new Error(`create_note failed: ${answer}`);
    host.push(answer);
  }
  return { focused: page.map((p) => p[0]), painted: page.map((p) => p[1]), host };
}

async function typing(driver) {
  const roots = [];
  for (const size of SIZES) roots.push(await workspaceOf(driver, size));
  const typed = [];
  const made = [];
  const app = await openApp(driver);
  try {
    for (const [i, size] of SIZES.entries()) {
      await reopen(app, roots[i], size);
      await openFirstRow(app);
      const lines = [];
      for (const [, caretKeys, status] of LINES) lines.push(await typeKeys(app, caretKeys, status));
      typed.push(lines);
      made.push(await newNotes(app));
    }
  } finally {
    await app.close();
  }
  console.log(`typing in an open note, ${KEYS} real key presses (xdotool, 40 ms apart), a letter and Backspace by turns`);
  for (const [i, size] of SIZES.entries()) {
    console.log(` ${size} notes listed`);
    LINES.forEach(([label], line) => typingLine(label, typed[i][line]));
    const [title, other] = typed[i].map((r) => [median(r.lat), mean(fromHandler(r)), mean(r.work)]);
    console.log(
      `  ${'line 1 beside line 2'.padEnd(34)} median ${fmt(title[0] - other[0])} more, from the handler mean ${fmt(title[1] - other[1])} more,` +
        ` own work mean ${fmt(title[2] - other[2])} more   (goal: within 1 ms)`,
    );
  }
  console.log(`Ctrl+N to a focused editor (median of ${NEW_NOTES}), beside the host's create_note alone from the page`);
  for (const [i, size] of SIZES.entries()) {
    const { focused, painted, host } = made[i];
    console.log(
      `  ${`${size} notes listed`.padEnd(34)} to the editor focused ${fmt(median(focused))}  to its frame painted ${fmt(median(painted))}` +
        `   reference: create_note alone ${fmt(median(host))}   the page adds ${fmt(median(painted) - median(host))}`,
    );
  }
}

/**
 * Milliseconds the program's processes have run so far, by the kernel's count: the web view's main thread, all
 * of its threads (painting and compositing run off the main thread) and the host's. Missed frames follow the
 * load of the whole machine; the time run is far steadier.
 */
function runTimes(driver) {
  const ms = (pid, tid) => Number(readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').split(' ')[0]) / 1e6;
  const times = { main: 0, web: 0, host: 0 };
  for (const pid of descendants(driver.pid)) {
    const name = processName(pid);
    const web = name?.startsWith('WebKitWebProces');
    if (!web && name !== 'klov-test') continue;
    try {
      for (const tid of readdirSync(`/proc/${pid}/task`)) {
        const t = ms(pid, tid);
        if (!web) {
          times.host += t;
          continue;
        }
        times.web += t;
        if (Number(tid) === pid) times.main += t;
      }
    } catch {}
  }
  return times;
}

/**
 * Animation-frame intervals while `action` runs, the page's work per drag-over (from a capturing listener on
 * the window to a microtask queued by a bubbling one, after the strip's handler and Svelte's updates), and the
 * time the processes ran.
 */
async function frames(driver, app, action) {
  await app.run(`window.__frames = []; window.__framing = true; window.__dragWork = []; window.__slow = [];
    window.__dragEvents = [];
    let last = performance.now();
    const begin = last;
    // Each recording has its own number: the loop of the last one, which may not have seen its end yet,
    // stops instead of adding its frames to this one.
    const recording = (window.__recording = (window.__recording ?? 0) + 1);
    const tick = (t) => {
      if (!window.__framing || window.__recording !== recording) return;
      window.__frames.push(t - last);
      // When a long interval ended, and which drag events came during it.
      if (t - last > 25) {
        const during = window.__dragEvents.filter(([, at]) => at > last && at <= t).map(([type]) => type);
        window.__slow.push(\`\${(t - begin).toFixed(0)} ms: \${(t - last).toFixed(0)} ms\${during.length ? ' (' + [...new Set(during)].join(', ') + ')' : ''}\`);
      }
      last = t;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame((t) => { last = t; requestAnimationFrame(tick); });
    if (!window.__dragTimed) {
      window.__dragTimed = true;
      for (const type of ['dragstart', 'dragenter', 'dragleave', 'drop', 'dragend', 'scroll']) {
        window.addEventListener(type, () => window.__dragEvents.push([type, performance.now()]), true);
      }
      let start = 0;
      window.addEventListener('dragover', () => (start = performance.now()), true);
      window.addEventListener('dragover', () => {
        const s = start;
        queueMicrotask(() => window.__dragWork.push(performance.now() - s));
      });
    }`);
  const before = runTimes(driver);
  await action();
  const after = runTimes(driver);
  const ran = Object.fromEntries(Object.keys(after).map((k) => [k, after[k] - before[k]]));
  const seen = await app.run('window.__framing = false; return { intervals: window.__frames, work: window.__dragWork, slow: window.__slow }');
  return { ...seen, ran };
}

async function tabDrag(driver) {
  const app = await openApp(driver);
  try {
    const root = tempFolder();
    await invoke(app, 'open_workspace', { path: root });
    const ids = await makeNotes(app, TABS, (i) => `Tab ${String(i).padStart(3, '0')}`);
    await reopen(app, root, TABS);
    // Opened from their rows one after the other, so the strip holds them in the order of their titles.
    for (let i = 0; i < ids.length; i++) {
      await clickRow(app, `Tab ${String(i).padStart(3, '0')}`);
      await waitFor(async () => (await app.run('return document.querySelectorAll(".tab").length')) === i + 1, {
        what: `tab ${i + 1}`,
      });
    }
    await app.run('document.querySelector(".strip").scrollLeft = 0');

    // The page's viewport on the screen, from where a pointer moved by the X server lands in it.
    const window = await mainWindow();
    const geometry = await xdotool('getwindowgeometry', window);
    const [, wx, wy] = geometry.match(/Position: (\d+),(\d+)/).map(Number);
    const [, ww, wh] = geometry.match(/Geometry: (\d+)x(\d+)/).map(Number);
    const inner = await app.run('return [innerWidth, innerHeight]');
    const ox = wx + (ww - inner[0]);
    const oy = wy + (wh - inner[1]);
    const strip = await app.run('const r = document.querySelector(".strip").getBoundingClientRect(); return [r.left, r.right, r.top + r.height / 2]');
    const first = await app.run('const r = document.querySelector(".tab").getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]');
    const move = (x, y) => xdotool('mousemove', String(Math.round(ox + x)), String(Math.round(oy + y)));

    // The first tab, dragged along the strip to its right end, held there while the strip scrolls, and dropped
    // in the middle. Without a drag, `during` the hold: 'scroll', the strip scrolls at the speed a drag there
    // scrolls it; 'dot', a dot of 2 px moves every frame instead, the least change a frame can show.
    const motion = async (drag, during = null) => {
      await move(first[0], first[1]);
      if (drag) await xdotool('mousedown', '1');
      const target = strip[1] - 20;
      for (let i = 1; i <= 40; i++) {
        await move(first[0] + ((target - first[0]) * i) / 40, strip[2]);
        await new Promise((r) => setTimeout(r, 25));
      }
      if (during === 'scroll') {
        await app.run(`const strip = document.querySelector('.strip');
          const until = performance.now() + 1500;
          const step = () => { strip.scrollLeft += 8 * (1 - 20 / 60); if (performance.now() < until) requestAnimationFrame(step); };
          requestAnimationFrame(step);`);
      } else if (during === 'dot') {
        await app.run(`const dot = document.createElement('div');
          dot.style.cssText = 'position:fixed;left:0;top:0;width:2px;height:2px;background:#888';
          document.body.append(dot);
          const until = performance.now() + 1500;
          let n = 0;
          const step = () => {
            dot.style.left = (n++ % 2) + 'px';
            if (performance.now() < until) requestAnimationFrame(step); else dot.remove();
          };
          requestAnimationFrame(step);`);
      }
      for (let i = 0; i < 60; i++) {
        await move(target + (i % 2), strip[2]);
        await new Promise((r) => setTimeout(r, 25));
      }
      // Released over the middle of the strip, away from the scrolling edge, after a few moves there.
      const middle = (strip[0] + strip[1]) / 2;
      for (let i = 0; i < 10; i++) {
        await move(middle + (i % 2), strip[2]);
        await new Promise((r) => setTimeout(r, 25));
      }
      if (drag) await xdotool('mouseup', '1');
    };
    const report = (label, { intervals, work, slow, ran }, extra = '') =>
      console.log(
        `  ${label.padEnd(50)} ${String(intervals.length).padStart(4)} frames, ${String(intervals.filter((t) => t > 25).length).padStart(3)} over 25 ms, longest ${fmt(Math.max(...intervals))}${extra}` +
          `\n  ${''.padEnd(50)} ran: web view main thread ${ran.main.toFixed(0)} ms, all its threads ${ran.web.toFixed(0)} ms, host ${ran.host.toFixed(0)} ms` +
          (work.length ? `\n  ${''.padEnd(50)} page's work per drag-over (${work.length}): median ${fmt(median(work))}, longest ${fmt(Math.max(...work))}` : '') +
          (slow.length ? `\n  ${''.padEnd(50)} over 25 ms at: ${slow.join('; ')}` : ''),
      );

    console.log(`tab bar with ${TABS} open tabs: animation-frame intervals over 25 ms during the pointer motion`);
    const hover = await frames(driver, app, () => motion(false));
    const scrolled = await frames(driver, app, () => motion(false, 'scroll'));
    const dotted = await frames(driver, app, () => motion(false, 'dot'));
    await app.run('document.querySelector(".strip").scrollLeft = 0');
    // The first drag of a program may end without a drop under Xvfb; one unmeasured drag comes first.
    await motion(true);
    await app.run('document.querySelector(".strip").scrollLeft = 0');
    const dragged = await app.run('return document.querySelector(".tab .title").textContent');
    const drag = await frames(driver, app, () => motion(true));
    const after = await app.run(
      `return {
        scrolled: document.querySelector('.strip').scrollLeft,
        movedTo: [...document.querySelectorAll('.tab .title')].findIndex((t) => t.textContent === arguments[0]),
      }`,
      dragged,
    );
    report('drag of the first tab to the right end', drag, `   (strip scrolled ${Math.round(after.scrolled)} px; the tab landed at ${after.movedTo})`);
    report('reference: the same motion, no drag', hover);
    report('reference: the same motion and scrolling, no drag', scrolled);
    report('reference: the same motion and a dot, no drag', dotted);
  } finally {
    await app.close();
  }
}

// KLOV_BENCH_ONLY: a comma-separated choice of start, typing and drag.
const only = (process.env.KLOV_BENCH_ONLY ?? 'start,typing,drag').split(',');
process.env.KLOV_TEST_DOCUMENT_SCRIPT = watchSidebar;
const driver = await startKlovDriver();
try {
  if (only.includes('start')) {
    const root = await workspaceOf(driver, NOTES);
    const app = await openApp(driver);
    await app.run(`localStorage.setItem('${LAST_WORKSPACE}', arguments[0])`, root);
    await app.close();
    await startUp(driver, root);
  }
  if (only.includes('typing')) await typing(driver);
  if (only.includes('drag')) await tabDrag(driver);
} finally {
  await driver.stop();
}
