// The palette, the find bar and the Markdown styling in the real web view, each beside a reference measured
// in the same run:
// - the palette on 10,000 notes: key press to results drawn, beside `search_notes` alone for the same
//   queries; what the page adds is the rest after the 120 ms pause;
// - typing with the find bar open in a 1 MB and a 16 MB note: key press to painted frame and the page's own
//   work per key, beside the same note with the bar closed and a plain <textarea> holding the same text;
// - scrolling a 200,000-line note whose mounted rows are styled: animation-frame intervals over 25 ms
//   (missed frames), beside the same length of plain lines and a plain <textarea>.
//
// Key press to painted frame: the key event's timeStamp; in the first animation frame after the key a message
// is posted on a MessageChannel; its arrival (the frame has been painted by then) ends the measure. Keys are
// real presses through the X server (xdotool). The page's own work per key runs from a capturing keydown
// listener on the window to a microtask queued by a bubbling one, after the editor's updates.
import { invoke, mainWindow, openApp, saveScreenshot, startKlovDriver, tempFolder, xdotool } from '../lib/klov.mjs';
import { waitFor } from '../lib/webdriver.mjs';
import { fmt, median, percentile } from './stats.mjs';

const KEYS = Number(process.env.KLOV_BENCH_KEYS ?? 150);
const KEY_GAP_MS = Number(process.env.KLOV_BENCH_KEY_GAP ?? 150);
const SEARCHES = Number(process.env.KLOV_BENCH_SEARCHES ?? 120);
const NOTES = 10_000;
const DEBOUNCE_MS = 120;

const line = (label, values, extra = '') =>
  console.log(`  ${label.padEnd(44)} median ${fmt(median(values))}  p99 ${fmt(percentile(values, 99))}${extra}`);

async function focusWindow() {
  const window = await mainWindow();
  await waitFor(
    async () => {
      await xdotool('windowfocus', window);
      return (await xdotool('getwindowfocus')) === window;
    },
    { what: 'the window to take focus' },
  );
}

/** Runs a host command from the page in a loop, without crossing the driver per call. */
const pageInvoke = `
  const call = (cmd, args) => window.webkit.messageHandlers.klov_invoke
    .postMessage({ cmd, args: JSON.stringify(args) }).then((v) => JSON.parse(v));
`;

/**
 * Reloads the page on `root` with the given stored tabs and waits for the workbench (and the editor, if any).
 * The page going away stores its own session, which would replace this one: its session writes are dropped
 * from here on.
 */
async function reloadOn(app, root, tabs, activeTab) {
  await app.run(`
    const handler = window.webkit.messageHandlers.klov_invoke;
    const post = handler.postMessage.bind(handler);
    const dropped = ['save_session', 'save_tab_state', 'set_active_tab', 'remove_tab_state'];
    window.__post = post;
    handler.postMessage = (message) => (dropped.includes(message.cmd) ? Promise.resolve('null') : post(message));`);
  const saved = await app.runAsync(
    `const [session, done] = arguments;
     window.__post({ cmd: 'save_session', args: JSON.stringify({ session }) }).then(() => done(true), (e) => done(String(e)));`,
    { tabs, activeTab },
  );
  if (saved !== true) throw new Error(`save_session: ${saved}`);
  await app.run('localStorage.setItem("klov-pad:lastWorkspace", arguments[0])', root);
  await app.run('location.reload()');
  await waitFor(() => app.run('return document.readyState === "complete" && !!document.querySelector(".sidebar .path")'), {
    what: 'the workspace',
    timeoutMs: 120_000,
  });
  if (activeTab) {
    // The new page stores "no active tab" as it starts, before it reopens the workspace: the restored tab is
    // activated from the tab bar.
    const restored = () => app.run('const tab = document.querySelector(".tab-bar .tab"); tab?.click(); return !!tab');
    // A note of many megabytes is not restored from the session (see the report): it is opened from the
    // sidebar instead, with the caret at its start.
    await waitFor(restored, { what: 'the restored tab', timeoutMs: 20_000 })
      .catch(async () => {
        await app.run('document.querySelector(".sidebar .entry")?.click()');
        await waitFor(restored, { what: 'the note opened from the sidebar', timeoutMs: 120_000 });
      })
      .catch(async (e) => {
      await saveScreenshot(app, 'bench-find-no-tab');
      throw e;
    });
    await waitFor(() => app.run('return document.activeElement?.getAttribute("aria-label") === "Editor input"'), {
      what: 'the editor focus',
      timeoutMs: 120_000,
    }).catch(async (e) => {
      await saveScreenshot(app, 'bench-find-no-focus');
      console.log(await app.run('return [document.activeElement?.outerHTML?.slice(0, 200), document.querySelectorAll(".viewport .row").length, localStorage.getItem("klov-pad:lastWorkspace")]'));
      throw e;
    });
  }
}

// ---- the palette

// Words the notes are made of; each query is one of them, so consecutive queries draw different lists.
const WORDS = (
  'budget review river garden summer window letter market silver planet forest doctor basket castle ' +
  'engine mirror pocket rocket ticket violin wallet yellow harbor island jacket kitten ladder meadow ' +
  'napkin orange pepper quartz saddle tunnel velvet walnut anchor bridge candle dragon falcon ginger ' +
  'hammer insect jungle lantern magnet needle oyster parrot rabbit salmon turtle umbrella valley winter'
).split(' ');

/** Creates the notes in chunks, each one call of the driver (a call has a deadline). */
async function fillNotes(app) {
  const CHUNK = 500;
  for (let from = 0; from < NOTES; from += CHUNK) {
    const answer = await fillChunk(app, from, Math.min(NOTES, from + CHUNK));
    if (typeof answer === 'string') throw new Error(`creating notes failed: ${answer}`);
  }
  return (await invoke(app, 'list_notes')).length;
}

async function fillChunk(app, from, to) {
  return app.runAsync(
    `${pageInvoke}
     const [words, from, to, done] = arguments;
     let seed = 7 + from;
     const rand = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
     const note = (i) => {
       const lines = ['Note ' + i + ' ' + words[rand(words.length)]];
       for (let l = 0; l < 12; l++) {
         const w = [];
         for (let k = 0; k < 10; k++) w.push(words[rand(words.length)]);
         lines.push(w.join(' ') + (l % 4 === 3 ? ' 회의록 다음 주 월요일 검토' : ''));
       }
       return lines.join('\\n');
     };
     (async () => {
       let next = from;
       const worker = async () => {
         while (next < to) {
           const i = next++;
           const { id } = await call('create_note', {});
           await call('write_note', { id, content: note(i) });
         }
       };
       await Promise.all(Array.from({ length: 8 }, worker));
       done(to - from);
     })().catch((e) => done(String(e)));`,
    WORDS,
    from,
    to,
  );
}

/**
 * Records the key presses, each `search_notes` call from the page (posted and answered), the moment the list
 * on screen changed (a mutation observer runs after Svelte's updates) and the painted frame after it.
 */
const paletteHarness = `
  window.__keys = []; window.__calls = []; window.__dom = []; window.__drawn = [];
  window.__inputs = [];
  window.addEventListener('keydown', (e) => window.__keys.push(e.timeStamp), true);
  window.addEventListener('input', () => window.__inputs.push(performance.now()), true);
  const handler = window.webkit.messageHandlers.klov_invoke;
  const post = handler.postMessage.bind(handler);
  handler.postMessage = (message) => {
    const call = { cmd: message.cmd, posted: performance.now(), answered: 0 };
    window.__calls.push(call);
    const answer = post(message);
    answer.finally(() => { call.answered = performance.now(); });
    return answer;
  };
  const results = document.querySelector('.results');
  new MutationObserver(() => {
    window.__dom.push(performance.now());
    if (window.__pending) return;
    window.__pending = true;
    requestAnimationFrame(() => {
      const ch = new MessageChannel();
      ch.port1.onmessage = () => { window.__pending = false; window.__drawn.push(performance.now()); };
      ch.port2.postMessage(0);
    });
  }).observe(results, { childList: true, subtree: true, characterData: true });
`;

async function benchPalette(app) {
  const root = tempFolder();
  await invoke(app, 'open_workspace', { path: root });
  const made = await fillNotes(app);
  await reloadOn(app, root, [], null);
  console.log(`palette on ${made} notes, ${SEARCHES} searches (each a query typed for real, 30 ms a key)`);

  await focusWindow();
  await xdotool('key', 'ctrl+k');
  await waitFor(() => app.run('return document.activeElement?.getAttribute("aria-label") === "Search notes"'), {
    what: 'the palette',
  });
  await app.run(paletteHarness);
  const samples = [];
  const queries = [];
  for (let i = 0; i < SEARCHES; i++) {
    // Consecutive queries differ in their first hit, so every search changes the list on screen.
    const query = WORDS[(i * 7) % WORDS.length];
    queries.push(query);
    const before = await app.run('return { keys: window.__keys.length, inputs: window.__inputs.length, calls: window.__calls.length, dom: window.__dom.length, drawn: window.__drawn.length }');
    await xdotool('key', 'ctrl+a');
    await xdotool('type', '--delay', '30', query);
    // The list changes once the search answers: the last frame drawn after the pause ends the measure.
    const read = () =>
      app.run(
        `const [b] = arguments;
         const calls = window.__calls.slice(b.calls).filter((c) => c.cmd === 'search_notes' && c.answered > 0);
         const call = calls[calls.length - 1];
         const before = (list) => list.filter((t) => call && t < call.posted).pop();
         const lastKey = before(window.__keys.slice(b.keys));
         const lastInput = before(window.__inputs.slice(b.inputs));
         const dom = call ? window.__dom.slice(b.dom).filter((t) => t >= call.answered) : [];
         const drawn = dom.length ? window.__drawn.slice(b.drawn).filter((t) => t >= dom[0]) : [];
         return lastKey !== undefined && lastInput !== undefined && call && dom.length && drawn.length
           ? { lastKey, lastInput, posted: call.posted, answered: call.answered, dom: dom[dom.length - 1], drawn: drawn[drawn.length - 1] }
           : null;`,
        before,
      );
    const first = await waitFor(read, { what: `the hits of "${query}"`, timeoutMs: 5_000 }).catch(() => null);
    if (!first) continue;
    // A list drawn in two steps: the last of them counts.
    await new Promise((r) => setTimeout(r, 100));
    samples.push(await read());
  }
  await xdotool('key', 'Escape');

  // Reference: the host's search alone for the same queries, from the page, as the palette calls it.
  const alone = await app.runAsync(
    `${pageInvoke}
     const [queries, done] = arguments;
     (async () => {
       const times = [];
       for (const query of queries) {
         const t = performance.now();
         await call('search_notes', { query, limit: 30 });
         times.push(performance.now() - t);
       }
       done(times);
     })().catch((e) => done(String(e)));`,
    queries,
  );
  const timers = await app.runAsync(
    `const [ms, done] = arguments;
     const times = [];
     const next = () => {
       const t = performance.now();
       setTimeout(() => { times.push(performance.now() - t); if (times.length < 40) next(); else done(times); }, ms);
     };
     next();`,
    DEBOUNCE_MS,
  );
  const of = (f) => samples.map(f);
  const input = of((x) => x.lastInput - x.lastKey);
  const pause = of((x) => x.posted - x.lastInput);
  const search = of((x) => x.answered - x.posted);
  const render = of((x) => x.dom - x.answered);
  const frame = of((x) => x.drawn - x.dom);
  const added = of((x) => x.posted - x.lastInput - DEBOUNCE_MS + (x.dom - x.answered));
  line('key press to results drawn', of((x) => x.drawn - x.lastKey), `   (${samples.length} of ${SEARCHES} measured)`);
  line('  key press (its time stamp) to input event', input);
  line('  input event to search_notes posted', pause);
  line('  search_notes, posted to answered', search);
  line('  answer to list updated (the page)', render);
  line('  list updated to painted frame', frame);
  line('reference: search_notes alone', alone);
  line(`reference: a bare ${DEBOUNCE_MS} ms timer in the page`, timers);
  line(`page adds beyond the ${DEBOUNCE_MS} ms pause`, added, '   (pause overrun + answer to list updated)');
  line(`  the same less the bare timer's overrun`, added.map((a) => a - (median(timers) - DEBOUNCE_MS)));
}

// ---- typing with the find bar open

// The note's text, made in the page so that 16 MB need not cross the driver: prose lines of about 80 units,
// a Korean line in ten.
const makeText = `
  const [bytes] = arguments;
  const prose = 'The quick brown fox jumps over the lazy dog; then it naps in the warm sun. ok';
  const korean = '회의록: 다음 주 월요일까지 초안을 정리하고 검토 의견을 반영합니다. 참석';
  const lines = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const line = i % 10 === 9 ? korean : prose + ' #' + String(i).padStart(7, '0');
    lines.push(line);
    size += new TextEncoder().encode(line).length + 1;
  }
  window.__text = lines.join('\\n');
  return lines.length;
`;

const keyHarness = `
  window.__lat = []; window.__work = [];
  let start = 0;
  window.addEventListener('keydown', (e) => {
    start = performance.now();
    const stamp = e.timeStamp;
    requestAnimationFrame(() => {
      const ch = new MessageChannel();
      ch.port1.onmessage = () => window.__lat.push(performance.now() - stamp);
      ch.port2.postMessage(0);
    });
  }, true);
  window.addEventListener('keydown', () => {
    const s = start;
    queueMicrotask(() => window.__work.push(performance.now() - s));
  });
`;

async function typeKeys(app, count) {
  await app.run('window.__lat = []; window.__work = [];');
  await focusWindow();
  const letters = 'abcdefghij';
  let text = '';
  for (let i = 0; i < count; i++) text += letters[i % letters.length];
  // Far enough apart that each key gets its own frame: closer keys queue behind the editor's frames, and the
  // queue, not the key, would be measured.
  await xdotool('type', '--delay', String(KEY_GAP_MS), text);
  await waitFor(async () => (await app.run('return window.__lat.length')) >= count, { what: 'every key measured', timeoutMs: 120_000 });
  return app.run('return { lat: window.__lat, work: window.__work }');
}

const keyLine = (label, { lat, work }) =>
  console.log(
    `  ${label.padEnd(44)} median ${fmt(median(lat))}  p99 ${fmt(percentile(lat, 99))}` +
      (work.length ? `   own work median ${fmt(median(work))}  p99 ${fmt(percentile(work, 99))}` : ''),
  );

async function writeBigNote(app, root, bytes) {
  const lines = await app.run(makeText, bytes);
  await invoke(app, 'open_workspace', { path: root });
  const note = await invoke(app, 'create_note');
  const written = await app.runAsync(
    `${pageInvoke}
     const [id, done] = arguments;
     call('write_note', { id, content: window.__text }).then(() => done(true), (e) => done(String(e)));`,
    note.id,
  );
  if (written !== true) throw new Error(`write_note: ${written}`);
  return { id: note.id, lines };
}

const storedTab = (id, cursorLine, cursorCol) => ({
  noteId: id,
  position: 0,
  cursorLine,
  cursorCol,
  scrollTop: 0,
  unsavedContent: null,
  undoLog: null,
});

/** Opens the find bar from the menu's key, types the query, and gives the focus back to the text. */
async function openFindBar(app, query) {
  await focusWindow();
  await xdotool('key', 'ctrl+f');
  await waitFor(() => app.run('return document.activeElement?.getAttribute("aria-label") === "Find"'), {
    what: 'the find field',
  });
  await xdotool('type', '--delay', '40', query);
  const count = await waitFor(
    async () => {
      const text = await app.run('return document.querySelector(".find-bar .count")?.textContent ?? ""');
      return / \/ \d+$/.test(text) && text;
    },
    { what: 'the hits counted', timeoutMs: 60_000 },
  );
  await app.run('document.querySelector("textarea[aria-label=\\"Editor input\\"]").focus()');
  await waitFor(() => app.run('return document.activeElement?.getAttribute("aria-label") === "Editor input"'), {
    what: 'the editor focus',
  });
  return count;
}

async function benchFindBar(fresh) {
  let app;
  console.log(`typing with the find bar open: key press to painted frame, ${KEYS} real key presses each (${KEY_GAP_MS} ms apart)`);
  for (const [label, bytes] of [
    // Decimal megabytes: a note file may hold at most 16 MiB.
    ['1 MB', 1_000_000],
    ['16 MB', 16_000_000],
  ]) {
    // A fresh window per note: the page of the last one (or the reference that replaced it) has nothing more to
    // write into the next workspace.
    app = await fresh();
    const root = tempFolder();
    const { id, lines } = await writeBigNote(app, root, bytes);
    for (const where of ['end', 'middle']) {
      const at = where === 'end' ? lines - 1 : Math.floor(lines / 2);
      await reloadOn(app, root, [storedTab(id, at, where === 'end' ? 200 : 10)], id);
      await app.run(keyHarness);
      keyLine(`${label} at the ${where}, bar closed`, await typeKeys(app, KEYS));
      const count = await openFindBar(app, 'fox');
      await app.run(keyHarness);
      keyLine(`${label} at the ${where}, bar open (${count.split('/ ')[1]} hits)`, await typeKeys(app, KEYS));
    }
    await app.run(makeText, bytes);
    await app.run(`
      document.body.replaceChildren();
      const area = document.createElement('textarea');
      area.style.cssText = 'position:fixed;inset:0;width:100%;height:100%;font:13px monospace';
      area.value = window.__text;
      document.body.append(area);
      area.focus();
      area.setSelectionRange(area.value.length, area.value.length);`);
    await app.run(keyHarness);
    // A plain text area of megabytes is slow in WebKit: fewer keys keep the run short.
    keyLine(`reference <textarea> ${label} at the end`, await typeKeys(app, 20));
  }
}

// ---- scrolling styled rows

const makeLines = `
  const [count, styled] = arguments;
  const md = [
    '# Heading of section', 'Some **bold words** and __underlined ones__ with ~~struck text~~ here.',
    '## Second level', 'Plain prose line that runs on for a while without any marks at all in it.',
    '### Third', '**a** **b** **c** __d__ ~~e~~ **f** __g__ ~~h~~ **i** __j__ ~~k~~ **l**',
  ];
  const plain = 'Plain prose line that runs on for a while without any marks at all in it, ok.';
  const lines = [];
  for (let i = 0; i < count; i++) lines.push(styled ? md[i % md.length] + ' ' + i : plain + ' ' + i);
  window.__text = lines.join('\\n');
  return lines.length;
`;

/** Animation-frame intervals while `scroll` runs in the page; answers the intervals in ms. */
async function frameIntervals(app, scroll) {
  await app.run(`
    window.__frames = []; window.__recording = true;
    let last = performance.now();
    const tick = (t) => { window.__frames.push(t - last); last = t; if (window.__recording) requestAnimationFrame(tick); };
    requestAnimationFrame((t) => { last = t; requestAnimationFrame(tick); });`);
  await scroll();
  await app.run('window.__recording = false');
  return app.run('return window.__frames');
}

const frameLine = (label, frames) =>
  console.log(
    `  ${label.padEnd(44)} ${String(frames.length).padStart(5)} frames, missed (over 25 ms) ${String(
      frames.filter((f) => f > 25).length,
    ).padStart(3)}, p99 ${fmt(percentile(frames, 99))}, worst ${fmt(Math.max(...frames))}`,
  );

/** Wheel turns, for real through the X server, over the middle of the window. */
async function wheel(clicks) {
  const window = await mainWindow();
  await focusWindow();
  await xdotool('mousemove', '--window', window, '900', '500');
  await xdotool('click', '--repeat', String(clicks), '--delay', '12', '5');
}

/** Scrollbar-like jumps: a far offset every frame, so every mounted row is new each frame. */
const jumpScroll = (selector) => `
  const [done] = arguments;
  const el = document.querySelector('${selector}');
  let n = 0;
  const step = () => {
    el.scrollTop = (el.scrollHeight - el.clientHeight) * ((n * 0.0137) % 1);
    if (++n < 240) requestAnimationFrame(step); else done(true);
  };
  requestAnimationFrame(step);`;

async function benchScroll(fresh) {
  let app;
  const COUNT = 200_000;
  console.log(`scrolling a ${COUNT.toLocaleString('en')}-line note: wheel (300 real turns, 12 ms apart) and 240 jumps, one a frame`);
  for (const styled of [true, false]) {
    app = await fresh();
    const root = tempFolder();
    await app.run(makeLines, COUNT, styled);
    await invoke(app, 'open_workspace', { path: root });
    const note = await invoke(app, 'create_note');
    await app.runAsync(
      `${pageInvoke}
       const [id, done] = arguments;
       call('write_note', { id, content: window.__text }).then(() => done(true), (e) => done(String(e)));`,
      note.id,
    );
    await reloadOn(app, root, [storedTab(note.id, 0, 0)], note.id);
    const label = styled ? 'Markdown lines' : 'reference: plain lines';
    frameLine(`${label}, wheel`, await frameIntervals(app, () => wheel(300)));
    frameLine(`${label}, jumps`, await frameIntervals(app, () => app.runAsync(jumpScroll('.viewport'))));
  }
  app = await fresh();
  await app.run(makeLines, COUNT, true);
  await app.run(`
    document.body.replaceChildren();
    const area = document.createElement('textarea');
    area.style.cssText = 'position:fixed;inset:0;width:100%;height:100%;font:13px monospace';
    area.value = window.__text;
    document.body.append(area);`);
  frameLine('reference: <textarea>, wheel', await frameIntervals(app, () => wheel(300)));
  frameLine('reference: <textarea>, jumps', await frameIntervals(app, () => app.runAsync(jumpScroll('textarea'))));
}

const only = (process.env.KLOV_BENCH_ONLY ?? 'palette,find,scroll').split(',');
const driver = await startKlovDriver();
try {
  let app = null;
  const fresh = async () => {
    // Forgotten, so that the new window opens no workspace of its own.
    await app?.run('localStorage.removeItem("klov-pad:lastWorkspace")');
    await app?.close();
    app = await openApp(driver);
    await app.setTimeouts({ script: 55_000 });
    return app;
  };
  if (only.includes('palette')) await benchPalette(await fresh());
  if (only.includes('find')) await benchFindBar(fresh);
  if (only.includes('scroll')) await benchScroll(fresh);
  await app?.close();
} finally {
  await driver.stop();
}
