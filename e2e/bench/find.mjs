// The palette, the find bar and the Markdown styling in the real web view, each beside a reference measured
// in the same run:
// - the palette on 10,000 notes: key press to results drawn, beside `search_notes` alone for the same
//   queries, a bare timer of the pause, a bare text change to its painted frame and the list's rows alone
//   (earlier lists' texts set into them, laid out and painted); what the page adds is the rest after the
//   120 ms pause and the search; then the same with a 16 MB note open as a tab;
// - typing with the find bar open in a 1 MB and a 16 MB note: key press to painted frame and the page's own
//   work per key, beside the same note with the bar closed and a plain <textarea> holding the same text;
// - Enter and BackSpace at the top of a 16 MB note with the bar open on a query of many hits (a first burst
//   of keys and a second one), beside the bar closed, and a frame that only moves the rows and the hit boxes
//   down a row, beside the same with the boxes hidden;
// - scrolling a 200,000-line note whose mounted rows are styled: animation-frame intervals over 25 ms
//   (missed frames), beside the same length of plain lines and a plain <textarea>.
//
// Key press to painted frame: the key event's timeStamp; in the first animation frame after the key a message
// is posted on a MessageChannel; its arrival (the frame has been painted by then) ends the measure. Keys are
// real presses through the X server (xdotool). The page's own work per key runs from a capturing keydown
// listener on the window to a microtask queued by a bubbling one, after the editor's updates (the editor
// inserts a typed letter on its keydown). What the page does in the key's frame before it is drawn (the
// animation-frame callbacks asked for by then) runs from the end of one asked for by the capturing listener
// to the start of one asked for by that microtask, and is printed beside it.
import { focusWindow, invoke, mainWindow, openApp, startKlovDriver, tempFolder, xdotool } from '../lib/klov.mjs';
import { waitFor } from '../lib/webdriver.mjs';
import { quit, restart, storeWorkspace } from '../lib/workspace.mjs';
import { SLOW, framesDuring, heldLine } from './frames.mjs';
import { fmt, mean, median, percentile } from './stats.mjs';
import { typeKeysSlowly } from './keys.mjs';
import { makeText, textareaPage } from './texts.mjs';

const KEYS = Number(process.env.KLOV_BENCH_KEYS ?? 150);
const KEY_GAP_MS = Number(process.env.KLOV_BENCH_KEY_GAP ?? 150);
const SEARCHES = Number(process.env.KLOV_BENCH_SEARCHES ?? 120);
const NOTES = 10_000;
const DEBOUNCE_MS = 120;

const line = (label, values, extra = '') =>
  console.log(`  ${label.padEnd(52)} median ${fmt(median(values))}  p99 ${fmt(percentile(values, 99))}${extra}`);

/** Runs a host command from the page in a loop, without crossing the driver per call. */
const pageInvoke = `
  const call = (cmd, args) => window.webkit.messageHandlers.klov_invoke
    .postMessage({ cmd, args: JSON.stringify(args) }).then((v) => JSON.parse(v));
`;

/** Closes the program and starts it again, with room for the long scripts that make the notes. */
async function relaunch(driver, app) {
  const next = await restart(driver, app);
  await next.setTimeouts({ script: 55_000 });
  return next;
}

const editorFocused = (app) =>
  waitFor(() => app.run('return document.activeElement?.getAttribute("aria-label") === "Editor input"'), {
    what: 'the editor focus',
    timeoutMs: 120_000,
  });

// ---- the palette

// Words the notes are made of; each query is one of them, so consecutive queries draw different lists.
const WORDS = (
  'budget review river garden summer window letter market silver planet forest doctor basket castle ' +
  'engine mirror pocket rocket ticket violin wallet yellow harbor island jacket kitten ladder meadow ' +
  'napkin orange pepper quartz saddle tunnel velvet walnut anchor bridge candle dragon falcon ginger ' +
  'hammer insect jungle lantern magnet needle oyster parrot rabbit salmon turtle umbrella valley winter'
).split(' ');

/**
 * Creates the notes in chunks, each one call of the driver: a call has a deadline, which 500 notes missed on
 * a loaded machine.
 */
async function fillNotes(app) {
  const CHUNK = 100;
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
     // Park and Miller's generator, whose products stay exact in a double: the one before multiplied past
     // 2^53, and its rounded low bits drew 7 of the 56 words nearly always, so most queries found nothing.
     const rand = (n) => { seed = (seed * 48271) % 2147483647; return seed % n; };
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
  window.__keys = []; window.__calls = []; window.__dom = []; window.__drawn = []; window.__frameOfDrawn = [];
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
  window.__timedHandler = handler; // else collected, the timing with it, once nothing refers to it
  // The figures of one search, from the counts of each list before it (b); null until its list is drawn.
  window.__sample = (b) => {
    const calls = window.__calls.slice(b.calls).filter((c) => c.cmd === 'search_notes' && c.answered > 0);
    const call = calls[calls.length - 1];
    const before = (list) => list.filter((t) => call && t < call.posted).pop();
    const lastKey = before(window.__keys.slice(b.keys));
    const lastInput = before(window.__inputs.slice(b.inputs));
    const dom = call ? window.__dom.slice(b.dom).filter((t) => t >= call.answered) : [];
    const drawn = dom.length ? window.__drawn.slice(b.drawn).filter((t) => t >= dom[0]) : [];
    const frame = drawn.length ? window.__frameOfDrawn[window.__drawn.lastIndexOf(drawn[drawn.length - 1])] : 0;
    return lastKey !== undefined && lastInput !== undefined && call && dom.length && drawn.length
      ? { lastKey, lastInput, posted: call.posted, answered: call.answered, dom: dom[dom.length - 1], frame, drawn: drawn[drawn.length - 1],
          rows: results.querySelectorAll('[role="option"]').length }
      : null;
  };
  const results = document.querySelector('.results');
  window.__listObserver = new MutationObserver(() => {
    window.__dom.push(performance.now());
    if (window.__pending) return;
    window.__pending = true;
    requestAnimationFrame(() => {
      const frame = performance.now();
      const ch = new MessageChannel();
      // Closed once heard: channels left open pile up over the searches and make each later frame dearer.
      ch.port1.onmessage = () => {
        ch.port1.close();
        window.__pending = false;
        window.__drawn.push(performance.now());
        window.__frameOfDrawn.push(frame);
        window.__onDrawn?.();
      };
      ch.port2.postMessage(0);
    });
  });
  window.__listObserver.observe(results, { childList: true, subtree: true, characterData: true });
`;

/** The texts of the list on screen, node by node. */
const listTexts = `(() => {
  const walk = document.createTreeWalker(document.querySelector('.results'), NodeFilter.SHOW_TEXT);
  const texts = [];
  while (walk.nextNode()) texts.push(walk.currentNode.data);
  return texts;
})()`;

/**
 * The rows alone, the floor of any list: the texts of lists drawn earlier are set anew into the rows on screen,
 * so with the text caches warm, and laid out at once; then the frame that paints them. Every other frame changes
 * nothing, for the frame's own cost. The page's clock counts whole milliseconds: means over many frames.
 */
const rowsAloneScript = `
  const [lists, done] = arguments;
  // The searches' probes would add their own frame callbacks.
  window.__listObserver.disconnect();
  const walk = document.createTreeWalker(document.querySelector('.results'), NodeFilter.SHOW_TEXT);
  const nodes = [];
  while (walk.nextNode()) nodes.push(walk.currentNode);
  const usable = lists.filter((texts) => texts.length === nodes.length);
  const layout = [], frame = [], idle = [];
  const step = () => requestAnimationFrame(() => {
    const change = idle.length === frame.length;
    const start = performance.now();
    if (change) {
      usable[frame.length % usable.length].forEach((text, i) => { nodes[i].data = text; });
      document.querySelector('.results').getBoundingClientRect();
    }
    const laid = performance.now();
    const ch = new MessageChannel();
    ch.port1.onmessage = () => {
      ch.port1.close();
      if (change) { layout.push(laid - start); frame.push(performance.now() - laid); } else idle.push(performance.now() - start);
      if (idle.length < 60) setTimeout(step, 5); else done({ layout, frame, idle, lists: usable.length });
    };
    ch.port2.postMessage(0);
  });
  if (usable.length < 2) done(null); else step();
`;

/**
 * Answers the program restarted on the workspace of 10,000 notes, with the palette measured on it: with no
 * tab open, then with a 16 MB note open as a tab, whose text every search reads as well (the queries are not
 * in it, so each reads all of it).
 */
async function benchPalette(driver, app) {
  const root = tempFolder();
  await invoke(app, 'open_workspace', { path: root });
  const made = await fillNotes(app);
  await app.run('localStorage.setItem("klov-pad:lastWorkspace", arguments[0])', root);
  app = await relaunch(driver, app);
  await waitFor(() => app.run('return document.querySelector(".sidebar .path")?.textContent === arguments[0]', root), {
    what: 'the workspace',
    timeoutMs: 120_000,
  });
  console.log(`palette on ${made} notes, ${SEARCHES} searches (each a query typed for real, 30 ms a key)`);
  app = await measurePalette(app);

  await app.run(makeText, 16_000_000, 1);
  await storeWorkspace(app, root, { tabs: [{ note: 0, cursorLine: 0, cursorCol: 0 }] });
  app = await relaunch(driver, app);
  await editorFocused(app);
  console.log(`palette on the same notes with a 16 MB note open as a tab, ${SEARCHES} searches`);
  return measurePalette(app);
}

/** The palette's searches on the workspace the program shows, and the references; answers the program. */
async function measurePalette(app) {
  await focusWindow();
  await xdotool('key', 'ctrl+k');
  await waitFor(() => app.run('return document.activeElement?.getAttribute("aria-label") === "Search notes"'), {
    what: 'the palette',
  });
  await app.run(paletteHarness);
  const samples = [];
  const queries = [];
  const shown = [];
  for (let i = 0; i < SEARCHES; i++) {
    // Consecutive queries differ in their first hit, so every search changes the list on screen; a step prime
    // to the number of words visits them all (a step of 7 of 56 words went round 8 of them only).
    const query = WORDS[(i * 9) % WORDS.length];
    queries.push(query);
    const before = await app.run('return { keys: window.__keys.length, inputs: window.__inputs.length, calls: window.__calls.length, dom: window.__dom.length, drawn: window.__drawn.length }');
    await xdotool('key', 'ctrl+a');
    await xdotool('type', '--delay', '30', query);
    // The list changes once the search answers: the last frame drawn after the pause ends the measure.
    const read = () => app.run('return window.__sample(arguments[0])', before);
    const first = await app.runAsync(
      // Heard from the page as each frame is drawn: a driver's call polling the page meanwhile would run in
      // the very tasks and frames measured.
      `const [b, done] = arguments;
       const check = () => {
         const sample = window.__sample(b);
         if (!sample) return;
         clearTimeout(timer);
         window.__onDrawn = null;
         done(sample);
       };
       const timer = setTimeout(() => { window.__onDrawn = null; done(null); }, 5000);
       window.__onDrawn = check;
       check();`,
      before,
    );
    if (!first) continue;
    // A list drawn in two steps: the last of them counts.
    await new Promise((r) => setTimeout(r, 100));
    const sample = await read();
    if (sample) samples.push({ ...sample, query });
    if (i % 15 === 0) shown.push(await app.run(`return ${listTexts}`));
  }
  const rowsAlone = await app.runAsync(rowsAloneScript, shown);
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
  // Reference: a change of one line of text to its painted frame, started at random points of the frame, as
  // the search's answer is; each with the part from its frame's start to the paint.
  const bare = await app.runAsync(
    `const [done] = arguments;
     const dot = document.createElement('div');
     dot.style.cssText = 'position:fixed;left:0;top:0;font-size:10px';
     document.body.append(dot);
     const times = [];
     const next = () => setTimeout(() => {
       const t = performance.now();
       dot.textContent = String(times.length);
       requestAnimationFrame(() => {
         const frame = performance.now();
         const ch = new MessageChannel();
         ch.port1.onmessage = () => {
           ch.port1.close();
           times.push([performance.now() - t, performance.now() - frame]);
           if (times.length < 60) next(); else { dot.remove(); done(times); }
         };
         ch.port2.postMessage(0);
       });
     }, 20 + Math.random() * 17);
     next();`,
  );
  const bareFrames = bare.map(([total]) => total);
  const of = (f) => samples.map(f);
  const added = of((x) => x.drawn - x.lastKey - DEBOUNCE_MS - (x.answered - x.posted));
  const floor = median(timers) - DEBOUNCE_MS + median(bareFrames);
  // A query that finds nothing draws one line of text, far less than a list: the figures hold for lists only
  // while nearly every search draws one.
  const lists = samples.filter((x) => x.rows > 0).length;
  line('key press to results drawn', of((x) => x.drawn - x.lastKey), `   (${samples.length} of ${SEARCHES} measured, ${lists} drew a list)`);
  line('  key press (its time stamp) to input event', of((x) => x.lastInput - x.lastKey));
  line('  input event to search_notes posted', of((x) => x.posted - x.lastInput));
  line('  key press to search_notes posted (the pause)', of((x) => x.posted - x.lastKey));
  line('  search_notes, posted to answered', of((x) => x.answered - x.posted));
  line('  answer to list updated (the page)', of((x) => x.dom - x.answered));
  line('  list updated to painted frame', of((x) => x.drawn - x.dom));
  line('    of which waiting for its frame', of((x) => x.frame - x.dom));
  line('    of which its frame, from its start to painted', of((x) => x.drawn - x.frame));
  line('reference: search_notes alone', alone);
  line(`reference: a bare ${DEBOUNCE_MS} ms timer in the page`, timers);
  line('reference: a bare text change to painted frame', bareFrames);
  line('    of which waiting for its frame', bare.map(([total, work]) => total - work));
  line('    of which its frame, from its start to painted', bare.map(([, work]) => work));
  if (rowsAlone) {
    const means = (label, values) => console.log(`  ${label.padEnd(52)} mean   ${fmt(mean(values))}`);
    console.log(`reference: the rows alone, the texts of ${rowsAlone.lists} earlier lists set anew (text caches warm)`);
    means('  laid out', rowsAlone.layout);
    means('  their frame, from its start to painted', rowsAlone.frame);
    means('  a frame that changes nothing', rowsAlone.idle);
  }
  line(`page adds beyond the ${DEBOUNCE_MS} ms pause`, added, '   (key press to drawn, less the pause and the search)');
  line(`  the same less the bare timer's and frame's medians`, added.map((a) => a - floor));
  // Where the slowest searches lost their time.
  const slowest = samples.map((x, i) => [added[i], x]).sort((a, b) => b[0] - a[0]).slice(0, 4);
  for (const [a, x] of slowest) {
    console.log(
      `    slow: "${x.query}" adds ${a.toFixed(0)} ms = pause overrun ${(x.posted - x.lastKey - DEBOUNCE_MS).toFixed(0)} (its input ` +
        `${(x.lastInput - x.lastKey).toFixed(0)} after the key), answer to list ${(x.dom - x.answered).toFixed(0)}, ` +
        `list to painted ${(x.drawn - x.dom).toFixed(0)}`,
    );
  }
  return app;
}

// ---- typing with the find bar open

// Installed once per page: the lists are emptied before each burst.
const keyHarness = `
  window.__lat = []; window.__work = []; window.__frameWork = [];
  if (window.__keyHarness) return;
  window.__keyHarness = true;
  let start = 0;
  let frameStart = 0;
  window.addEventListener('keydown', (e) => {
    start = performance.now();
    const stamp = e.timeStamp;
    requestAnimationFrame(() => {
      const ch = new MessageChannel();
      ch.port1.onmessage = () => window.__lat.push(performance.now() - stamp);
      ch.port2.postMessage(0);
      frameStart = performance.now();
    });
  }, true);
  window.addEventListener('keydown', () => {
    const s = start;
    queueMicrotask(() => {
      window.__work.push(performance.now() - s);
      requestAnimationFrame(() => window.__frameWork.push(performance.now() - frameStart));
    });
  });
`;

// The first keys meet a page still settling: they are left out, with the bar open and closed alike.
const WARM_UP = 10;

/**
 * Presses a letter and BackSpace by turns, so that the line typed in has the same length for every burst:
 * with the bar open as with it closed.
 */
async function typeKeys(app, count, key = (i) => 'abcdefghij'[i % 10]) {
  await app.run('window.__lat = []; window.__work = []; window.__frameWork = [];');
  await focusWindow();
  const keys = [];
  for (let i = 0; i < WARM_UP + count; i++) keys.push(i % 2 === 0 ? key(i / 2) : 'BackSpace');
  // Far enough apart that each key gets its own frame: closer keys queue behind the editor's frames, and the
  // queue, not the key, would be measured. In runs of 50: one xdotool call must end within its time limit.
  for (let typed = 0; typed < keys.length; typed += 50) {
    await xdotool('key', '--delay', String(KEY_GAP_MS), ...keys.slice(typed, typed + 50));
  }
  await waitFor(async () => (await app.run('return window.__lat.length')) >= WARM_UP + count, {
    what: 'every key measured',
    timeoutMs: 120_000,
  });
  return app.run(
    `return { lat: window.__lat.slice(${WARM_UP}), work: window.__work.slice(${WARM_UP}), frame: window.__frameWork.slice(${WARM_UP}) }`,
  );
}

// The page's clock counts whole milliseconds: the mean of the own work says more than its median.
const keyLine = (label, { lat, work, frame }) =>
  console.log(
    `  ${label.padEnd(48)} median ${fmt(median(lat))}  p99 ${fmt(percentile(lat, 99))}` +
      `   own work mean ${fmt(mean(work))}  p99 ${fmt(percentile(work, 99))}` +
      (frame ? `   in its frame mean ${fmt(mean(frame))}  p99 ${fmt(percentile(frame, 99))}` : '') +
      `   (${lat.length} keys)`,
  );

/** Restarts the program on a new workspace whose one note, `bytes` long, is open with the caret `where`. */
async function openBigNote(driver, app, bytes, where) {
  const { lines, lastLength } = await app.run(makeText, bytes, 1);
  const at =
    where === 'end'
      ? { cursorLine: lines - 1, cursorCol: lastLength }
      : { cursorLine: where === 'top' ? 0 : lines >> 1, cursorCol: 10 };
  await storeWorkspace(app, tempFolder(), { tabs: [{ note: 0, ...at }] });
  app = await relaunch(driver, app);
  await editorFocused(app);
  // Where the stored caret put the editor, as its status tells.
  const caret = await waitFor(() => app.run('return document.querySelector(".bottom-bar .status")?.textContent'), {
    what: 'the caret status',
  }).catch(() => '(none)');
  return { app, caret };
}

/** Opens the find bar from the menu's key, types the query, and gives the focus back to the text. */
async function openFindBar(app, query) {
  await focusWindow();
  await xdotool('key', 'ctrl+f');
  await waitFor(() => app.run('return document.activeElement?.getAttribute("aria-label") === "Find"'), {
    what: 'the find field',
  });
  await xdotool('type', '--delay', '40', query);
  // Until the field holds the whole query, its last letters are still on their way: the focus given back
  // to the text before then would type them into the note, far from where the bench types.
  const count = await waitFor(
    async () => {
      const [value, text] = await app.run(
        'return [document.querySelector(".find-bar .field")?.value, document.querySelector(".find-bar .count")?.textContent ?? ""]',
      );
      return value === query && / \/ \d+$/.test(text) && text;
    },
    { what: 'the hits counted', timeoutMs: 60_000 },
  );
  await app.run('document.querySelector("textarea[aria-label=\\"Editor input\\"]").focus()');
  await editorFocused(app);
  return count;
}

/** Answers the program, started afresh without a workspace, its page replaced by a <textarea> of `bytes`. */
async function showTextarea(driver, app, bytes) {
  await app.run('localStorage.removeItem("klov-pad:lastWorkspace")');
  app = await relaunch(driver, app);
  await app.run(makeText, bytes, 1);
  await app.run(textareaPage, 'end');
  await app.runAsync('requestAnimationFrame(() => requestAnimationFrame(() => arguments[0]()))');
  return app;
}

/** Answers the program after measuring typing with the find bar open and closed, and the <textarea>. */
async function benchFindBar(driver, app) {
  console.log(`typing with the find bar open: key press to painted frame, ${KEYS} real key presses each (${KEY_GAP_MS} ms apart, a letter and BackSpace by turns)`);
  for (const [label, bytes] of [
    // Decimal megabytes: a note file may hold at most 16 MiB.
    ['1 MB', 1_000_000],
    ['16 MB', 16_000_000],
  ]) {
    for (const where of ['end', 'middle']) {
      let caret;
      ({ app, caret } = await openBigNote(driver, app, bytes, where));
      const count = await openFindBar(app, 'fox');
      // Opening the bar selected the next hit: at the end that is the first one, at the top. The caret goes
      // back to the end (the editor's key for the end of the text), or in the middle to just after the hit on
      // its line; both runs type there.
      await focusWindow();
      await xdotool('key', where === 'end' ? 'ctrl+Down' : 'Right');
      // The status is published in the frame after the key's.
      await new Promise((r) => setTimeout(r, 300));
      const at = await app.run('return document.querySelector(".bottom-bar .status")?.textContent');
      await app.run(keyHarness);
      keyLine(`${label} at the ${where}, bar open (${count.split('/ ')[1]} hits)`, await typeKeys(app, KEYS));
      await xdotool('key', 'Escape');
      await waitFor(() => app.run('return document.querySelector(".find-bar") === null'), { what: 'the bar to close' });
      keyLine(`${label} at the ${where}, bar closed`, await typeKeys(app, KEYS));
      console.log(`    (the status bar said "${caret}" at the start, "${at}" as the typing began)`);
    }
  }
  for (const [label, bytes] of [
    ['1 MB', 1_000_000],
    ['16 MB', 16_000_000],
  ]) {
    app = await showTextarea(driver, app, bytes);
    await app.run(keyHarness);
    // Seconds per key at these sizes: a few keys, each typed once the one before has been drawn.
    keyLine(`reference <textarea> ${label} at the end`, await typeKeysSlowly(app, bytes > 4_000_000 ? 3 : 10, 'return { lat: window.__lat, work: window.__work }'));
  }
  return app;
}

/**
 * Frames that move the rows and the find layer down a row and back, as Enter and BackSpace near the top of a
 * note move them, without a key or any of the editor's script: what drawing the hit boxes adds to such a frame,
 * beside the same frames with the layer hidden. Each frame from its animation-frame callback to a message
 * posted there, which arrives once the frame is painted.
 */
const layerFrames = `
  const [hidden, count, done] = arguments;
  const layer = document.querySelector('.find-hits');
  const rows = document.querySelector('.rows');
  const step = rows.querySelector('.row').offsetHeight;
  layer.style.display = hidden ? 'none' : '';
  const out = [];
  const ch = new MessageChannel();
  let t0 = 0;
  const frame = () => {
    layer.style.top = rows.style.top = (out.length % 2) * step + 'px';
    t0 = performance.now();
    ch.port2.postMessage(0);
  };
  ch.port1.onmessage = () => {
    out.push(performance.now() - t0);
    if (out.length < count) return setTimeout(() => requestAnimationFrame(frame), 7);
    layer.style.top = rows.style.top = layer.style.display = '';
    done(out);
  };
  requestAnimationFrame(frame);`;

/** Frames of `layerFrames` with the layer shown and hidden, by turns; the page's clock counts whole ms. */
async function layerFrameLine(app) {
  const shown = [];
  const hidden = [];
  for (let turn = 0; turn < 8; turn++) {
    shown.push(...(await app.runAsync(layerFrames, false, 30)).slice(5));
    hidden.push(...(await app.runAsync(layerFrames, true, 30)).slice(5));
  }
  // Rows gone are hidden and kept.
  const rows = await app.run(
    'return [...document.querySelectorAll(".find-hits .find-row")].filter((r) => r.style.display !== "none").length',
  );
  console.log(
    `  a frame moving the rows and the hits a row (${rows} rows with hits)`.padEnd(53) +
      ` mean ${fmt(mean(shown))}   reference: the layer hidden, mean ${fmt(mean(hidden))}   (${shown.length} frames each)`,
  );
}

/**
 * Answers the program after measuring Enter and BackSpace by turns at the end of the first line of a 16 MB
 * note, with the find bar open on a query of many hits (two bursts) and closed: each key moves every line
 * after it.
 * Then letters at the end of the same note, bar closed: a key that moves no line, beside the Enter.
 */
async function benchEnter(driver, app) {
  let caret;
  ({ app, caret } = await openBigNote(driver, app, 16_000_000, 'top'));
  const count = await openFindBar(app, 'e');
  await focusWindow();
  await xdotool('key', 'ctrl+Up', 'End');
  await new Promise((r) => setTimeout(r, 300));
  const at = await app.run('return document.querySelector(".bottom-bar .status")?.textContent');
  await app.run(keyHarness);
  console.log(`Enter and BackSpace by turns at the end of the first line of a 16 MB note, ${KEYS} real key presses`);
  // The first burst of Enter after the note's load, with the bar open or closed alike, and the first after the
  // bar's scan come out dearer a key than the bursts after them, and dearer at their start than at their end:
  // the page is still settling. The reference below meets a settled page, so a second burst with the bar open
  // is the figure to set beside it; the first is printed as well.
  keyLine(`bar open on "e" (${count.split('/ ')[1]} hits), first burst`, await typeKeys(app, KEYS, () => 'Return'));
  keyLine('bar open, second burst', await typeKeys(app, KEYS, () => 'Return'));
  await layerFrameLine(app);
  await xdotool('key', 'Escape');
  await waitFor(() => app.run('return document.querySelector(".find-bar") === null'), { what: 'the bar to close' });
  keyLine('reference: bar closed', await typeKeys(app, KEYS, () => 'Return'));
  // The editor's key for the end of the text.
  await xdotool('key', 'ctrl+Down');
  await new Promise((r) => setTimeout(r, 300));
  const end = await app.run('return document.querySelector(".bottom-bar .status")?.textContent');
  keyLine('reference: a letter at the end, bar closed', await typeKeys(app, KEYS));
  console.log(`    (the status bar said "${caret}" at the start, "${at}" as Enter began, "${end}" as the letters began)`);
  return app;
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
  window.__workspaceTexts = [window.__text];
  return lines.length;
`;

const frameLine = (label, frames) => {
  const intervals = frames.map((f) => f.interval);
  console.log(
    `  ${label.padEnd(44)} ${String(frames.length).padStart(5)} frames, missed (over 25 ms) ${String(
      intervals.filter((f) => f > SLOW).length,
    ).padStart(3)}, p99 ${fmt(percentile(intervals, 99))}, worst ${fmt(Math.max(...intervals))}`,
  );
  heldLine(frames);
};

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

async function benchScroll(driver, app) {
  const COUNT = 200_000;
  console.log(`scrolling a ${COUNT.toLocaleString('en')}-line note: wheel (300 real turns, 12 ms apart) and 240 jumps, one a frame`);
  for (const styled of [true, false]) {
    await app.run(makeLines, COUNT, styled);
    await storeWorkspace(app, tempFolder(), { tabs: [{ note: 0, cursorLine: 0, cursorCol: 0 }] });
    app = await relaunch(driver, app);
    await editorFocused(app);
    const label = styled ? 'Markdown lines' : 'reference: plain lines';
    frameLine(`${label}, wheel`, await framesDuring(app, () => wheel(300), '.viewport'));
    frameLine(`${label}, jumps`, await framesDuring(app, () => app.runAsync(jumpScroll('.viewport')), '.viewport'));
  }
  await app.run('localStorage.removeItem("klov-pad:lastWorkspace")');
  app = await relaunch(driver, app);
  await app.run(makeLines, COUNT, true);
  await app.run(textareaPage, null);
  frameLine('reference: <textarea>, wheel', await framesDuring(app, () => wheel(300), 'textarea'));
  frameLine('reference: <textarea>, jumps', await framesDuring(app, () => app.runAsync(jumpScroll('textarea')), 'textarea'));
  return app;
}

const only = (process.env.KLOV_BENCH_ONLY ?? 'palette,find,enter,scroll').split(',');
const driver = await startKlovDriver();
try {
  let app = await openApp(driver);
  await app.setTimeouts({ script: 55_000 });
  if (only.includes('palette')) app = await benchPalette(driver, app);
  if (only.includes('find')) app = await benchFindBar(driver, app);
  if (only.includes('enter')) app = await benchEnter(driver, app);
  if (only.includes('scroll')) app = await benchScroll(driver, app);
  await app.run('localStorage.removeItem("klov-pad:lastWorkspace")');
  await quit(app);
} finally {
  await driver.stop();
}
