import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { after, before, test } from 'node:test';
import {
  openApp,
  pressKeys,
  saveScreenshot,
  startKlovDriver,
  tempFolder,
  xdotool,
} from '../lib/klov.mjs';
import { waitFor } from '../lib/webdriver.mjs';
import { programPid, restart, storeWorkspace, windowGone } from '../lib/workspace.mjs';

// The editor in the real program: keys typed through the X server, the window closed and the program killed
// under the typing, compositions and the real clipboard. One driver for the file: its data folder (local
// storage, which remembers the workspace) lives across the restarts of a test.

let driver;
before(async () => {
  driver = await startKlovDriver();
});
after(async () => {
  await driver?.stop();
});

const EDITOR_INPUT = 'textarea[aria-label="Editor input"]';

const workspaceShown = (app, root) =>
  waitFor(
    async () => {
      const shown = await app.run('return document.querySelector(".sidebar .path")?.textContent ?? null');
      if (shown !== root) throw new Error(`the sidebar shows ${shown}`);
      return true;
    },
    { what: `the workspace ${root} to open` },
  );

/** Starts the program on `root` as stored by `storeWorkspace` (answers the note ids and the program). */
async function startOnStored(root, workspace) {
  const first = await openApp(driver);
  const ids = await storeWorkspace(first, root, workspace);
  const app = await restart(driver, first);
  await workspaceShown(app, root);
  return { ids, app };
}

/**
 * A workspace with one note holding `content`, stored as the one open tab with the caret at `caret`, and the
 * program started on it with the editor focused.
 */
async function startOnNote(content, caret = { line: 0, col: 0 }) {
  const root = tempFolder();
  const { app } = await startOnStored(root, {
    texts: [content],
    tabs: [{ note: 0, cursorLine: caret.line, cursorCol: caret.col }],
  });
  await editorFocused(app);
  return { root, app };
}

/** Starts the program again on the workspace it remembers, `root`, and waits for the editor's focus. */
async function startAgain(root) {
  const app = await openApp(driver);
  await workspaceShown(app, root);
  await editorFocused(app);
  return app;
}

const editorFocused = (app) =>
  waitFor(() => app.run(`return document.activeElement?.matches(arguments[0]) === true`, EDITOR_INPUT), {
    what: 'the editor to take the focus',
  });

/** The text the editor shows: its rows in order (no soft wraps in these short notes). */
const shownText = (app) =>
  app.run(`
    const rows = [...document.querySelectorAll('.viewport .row')];
    rows.sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top));
    return rows.map((r) => r.textContent.replace(/\\u200b/g, '')).join('\\n');`);

const waitForText = (app, text) =>
  waitFor(async () => (await shownText(app)) === text, { what: `the editor to show ${JSON.stringify(text)}` });

const status = (app) => app.run('return document.querySelector(".bottom-bar .status").textContent');
/** Waits for the status bar's text, which follows the editor a frame after the text. */
const statusShows = (app, text) =>
  waitFor(async () => (await status(app)) === text, { what: `the status bar to show ${JSON.stringify(text)}` });
const activeTab = (app) =>
  app.run(`const tab = document.querySelector('.tab.active');
           return tab && { title: tab.querySelector('.title').textContent, dirty: tab.querySelector('.dot') !== null };`);

/** Types text through the X server into the focused window, as a person would, key by key. */
async function type(text) {
  await pressKeys();
  await xdotool('type', '--delay', '15', text);
}

const noteFiles = (root) => readdirSync(join(root, 'notes')).filter((name) => name.endsWith('.md'));

test('a new note typed and saved with Ctrl+S is in its file, and "Saved" shows', { timeout: 120_000 }, async (t) => {
  const root = tempFolder();
  const { app } = await startOnStored(root, { texts: [], tabs: [] });
  t.after(() => app.close());
  await pressKeys('ctrl+n');
  await editorFocused(app);
  await type('# Groceries');
  await pressKeys('Return');
  await type('milk');
  await waitForText(app, '# Groceries\nmilk');
  assert.deepEqual(await activeTab(app), { title: 'Groceries', dirty: true });
  await pressKeys('ctrl+s');
  await waitFor(() => app.run('return document.querySelector(".toast")?.textContent === "Saved"'), {
    what: 'the toast "Saved"',
  });
  const [file] = noteFiles(root);
  assert.match(file, /^Groceries-[0-9a-f]{8}\.md$/);
  assert.equal(readFileSync(join(root, 'notes', file), 'utf8'), '# Groceries\nmilk');
  assert.deepEqual(await activeTab(app), { title: 'Groceries', dirty: false });
  await statusShows(app, 'Ln 2, Col 5');
  await saveScreenshot(app, 'editor-saved');
});

/** Opens the menu bar from the keyboard (F10) and waits for its first menu to show. */
async function openMenuBar() {
  const windows = async () => (await xdotool('search', '--onlyvisible', '--class', 'klov')).split('\n').length;
  const before = await windows();
  await pressKeys('F10');
  await waitFor(async () => (await windows()) > before, { what: 'the menu to open' });
}

// Holds the host's answer to the page's create_note back for `ms`, then passes it on (`fail`: answers an error
// instead), so that the keys typed right after a new-note press meet a note still being made.
const holdCreateNote = `
  const [ms, fail] = arguments;
  const handler = window.webkit.messageHandlers.klov_invoke;
  handler.__post ??= handler.postMessage.bind(handler);
  // The engine collects a handler object nothing refers to, and the replacement with it: the window holds it.
  window.__heldCreateNote = handler;
  handler.postMessage = (message) => {
    if (message.cmd !== 'create_note') return handler.__post(message);
    const held = new Promise((resolve) => setTimeout(resolve, ms));
    return fail ? held.then(() => Promise.reject(new Error('disk full'))) : held.then(() => handler.__post(message));
  };
`;

const tabs = (app) =>
  app.run(`return [...document.querySelectorAll('.tab')].map((tab) =>
    ({ title: tab.querySelector('.title').textContent, dirty: tab.querySelector('.dot') !== null }));`);

/** Shows the tab at `index` and answers the text its editor shows. */
async function textOfTab(app, index) {
  await app.run('document.querySelectorAll(".tab")[arguments[0]].click()', index);
  await waitFor(async () => (await activeTab(app))?.title === (await tabs(app))[index].title, { what: `tab ${index} shown` });
  return shownText(app);
}

test('keys typed right after a new note is asked for, from the keys or the menu, go into it; when none is made, back into the note shown', { timeout: 180_000 }, async (t) => {
  const { app } = await startOnNote('Shopping list', { line: 0, col: 13 });
  t.after(() => app.close());
  // Held long enough that the keys are all typed before the note is made, also on a busy machine.
  await app.run(holdCreateNote, 4000, false);

  const cases = [
    // how the note is asked for, what is typed at once, the tabs after
    [() => pressKeys('ctrl+n'), 'Pears\nplums', [{ title: 'Shopping list', dirty: false }, { title: 'Pears', dirty: true }]],
    [
      async () => {
        await openMenuBar();
        await xdotool('key', 'Right', 'Down', 'Return'); // File ▸ New Note
      },
      'Kiwis',
      [{ title: 'Shopping list', dirty: false }, { title: 'Pears', dirty: true }, { title: 'Kiwis', dirty: true }],
    ],
  ];
  for (const [ask, typed, after] of cases) {
    const before = (await tabs(app)).length;
    await ask();
    // Line by line: xdotool types a line break as a key that text fields ignore.
    for (const [i, line] of typed.split('\n').entries()) {
      if (i > 0) await pressKeys('Return');
      await type(line);
    }
    // Every key went in while the note was still being made.
    assert.equal((await tabs(app)).length, before, 'the note was made before the keys were typed');
    await waitFor(
      async () => {
        const shown = JSON.stringify(await tabs(app));
        if (shown !== JSON.stringify(after)) throw new Error(`the tabs are ${shown}`);
        return true;
      },
      { what: `the tabs ${JSON.stringify(after)}` },
    );
    await waitForText(app, typed);
  }
  await saveScreenshot(app, 'editor-typed-into-new-note');
  assert.equal(await textOfTab(app, 0), 'Shopping list');
  assert.equal(await textOfTab(app, 1), 'Pears\nplums');

  // The host fails to make the next one: the keys go back into the note shown, at its caret, and a toast says so.
  await app.run(holdCreateNote, 4000, true);
  await pressKeys('ctrl+n');
  await type(' and figs');
  const toast = 'Failed to create note: what you typed went into “Pears”';
  await waitFor(
    async () => {
      const shown = await app.run('return document.querySelector(".toast")?.textContent ?? null');
      if (shown !== toast) throw new Error(`the toast shows ${JSON.stringify(shown)}, the editor ${JSON.stringify(await shownText(app))}`);
      return true;
    },
    { what: 'the toast naming the note that took the keys' },
  );
  await waitForText(app, 'Pears\nplums and figs');
  assert.equal((await tabs(app)).length, 3);
  await saveScreenshot(app, 'editor-typed-after-failed-new-note');
});

test('closing the window or quitting right after typing keeps every character, the caret and the undo groups', { timeout: 180_000 }, async (t) => {
  const { root, app } = await startOnNote('# Groceries\nmilk', { line: 1, col: 4 });
  t.after(() => app.close());
  await type(' eggs');
  // A pause longer than the session flush ends the first burst's undo group.
  await waitForText(app, '# Groceries\nmilk eggs');
  await delay(600);
  await type(' bread');
  await pressKeys('alt+F4'); // the menu's Close Window
  await windowGone();
  await app.close();

  const again = await startAgain(root);
  t.after(() => again.close());
  await waitForText(again, '# Groceries\nmilk eggs bread');
  assert.deepEqual(await activeTab(again), { title: 'Groceries', dirty: true });
  await statusShows(again, 'Ln 2, Col 16');
  await saveScreenshot(again, 'editor-restored-after-close');
  await pressKeys('ctrl+z');
  await waitForText(again, '# Groceries\nmilk eggs');
  await statusShows(again, 'Ln 2, Col 10');

  await type(' tea');
  // Klov ▸ Exit, the last item of the first menu.
  await openMenuBar();
  await xdotool('key', 'Up', 'Return');
  await windowGone();
  await again.close();

  const third = await startAgain(root);
  t.after(() => third.close());
  await waitForText(third, '# Groceries\nmilk eggs tea');
  await statusShows(third, 'Ln 2, Col 14');
});

test('a program killed 500 ms after the last key keeps every character', { timeout: 180_000 }, async (t) => {
  const { root, app } = await startOnNote('To do', { line: 0, col: 5 });
  t.after(() => app.close());
  const typed = ': call the plumber about the kitchen tap';
  await type(typed);
  await waitForText(app, `To do${typed}`);
  await delay(500);
  process.kill(programPid(driver), 'SIGKILL');
  await windowGone();
  await app.close();

  const again = await startAgain(root);
  t.after(() => again.close());
  await waitForText(again, `To do${typed}`);
  assert.deepEqual(await activeTab(again), { title: `To do${typed}`, dirty: true });
  await statusShows(again, `Ln 1, Col ${6 + typed.length}`);
});

// Sends one composition to the hidden text area as WebKit does with an input method: the field holds the
// marked text while it is composed; after compositionend WebKit inserts the committed text itself as
// "insertFromComposition", unless the page cancels that.
const compose = `
  const [steps, commit] = arguments;
  const area = document.querySelector('textarea[aria-label="Editor input"]');
  const input = (type, inputType, data) => {
    const event = new InputEvent(type, { inputType, data, bubbles: true, cancelable: type === 'beforeinput', composed: true });
    return area.dispatchEvent(event);
  };
  if (steps.length > 0) area.dispatchEvent(new CompositionEvent('compositionstart', { data: '', bubbles: true }));
  for (const data of steps) {
    area.dispatchEvent(new CompositionEvent('compositionupdate', { data, bubbles: true }));
    input('beforeinput', 'insertCompositionText', data);
    area.value = data;
    input('input', 'insertCompositionText', data);
  }
  if (commit === null) return;
  area.dispatchEvent(new CompositionEvent('compositionend', { data: commit, bubbles: true }));
  if (input('beforeinput', 'insertFromComposition', commit)) {
    area.value += commit;
    input('input', 'insertFromComposition', commit);
  }
`;

test('Korean composed through composition events lands once, and a Tab pressed while composing after it', { timeout: 120_000 }, async (t) => {
  const { app } = await startOnNote('memo: ', { line: 0, col: 6 });
  t.after(() => app.close());
  await app.run(`window.__keys = [];
    window.addEventListener('keydown', (e) => window.__keys.push(e.key), true);`);
  await app.run(compose, ['ㅎ', '하', '한'], null);
  await waitFor(() => app.run('return document.querySelector(".viewport .composition")?.textContent === "한"'), {
    what: 'the syllable drawn inline',
  });
  await saveScreenshot(app, 'editor-composing');
  await pressKeys('Tab');
  await waitFor(() => app.run('return window.__keys.includes("Tab")'), { what: 'the Tab key press' });
  await app.run(compose, [], '한');
  await app.run(compose, ['ㄱ', '구', '국'], '국');
  await waitForText(app, 'memo: 한\t국');
  await statusShows(app, 'Ln 1, Col 10');
  assert.ok(await app.run(`return document.activeElement?.matches(arguments[0])`, EDITOR_INPUT), 'the editor keeps the focus');
  // Typing goes on after the composed text.
  await type('!');
  await waitForText(app, 'memo: 한\t국!');
});

/** The text on the X clipboard. */
async function clipboard() {
  return new Promise((resolve, reject) => {
    execFile('xclip', ['-o', '-selection', 'clipboard'], { timeout: 10_000 }, (error, stdout) =>
      error ? reject(error) : resolve(stdout),
    );
  });
}

/** Puts text on the X clipboard from another program, which keeps it until the test ends. */
function putOnClipboard(t, text) {
  const owner = spawn('xclip', ['-i', '-selection', 'clipboard', '-quiet'], { stdio: ['pipe', 'ignore', 'ignore'] });
  owner.stdin.end(text);
  t.after(() => owner.kill());
}

test('copy, cut and paste go through the real clipboard, from the keys and from the menu', { timeout: 120_000 }, async (t) => {
  const { app } = await startOnNote('alpha beta gamma', { line: 0, col: 6 });
  t.after(() => app.close());
  await pressKeys('shift+Right', 'shift+Right', 'shift+Right', 'shift+Right');
  await waitFor(async () => (await status(app)).startsWith('4 chars selected'), { what: 'the selection' });
  await saveScreenshot(app, 'editor-selection');
  await pressKeys('ctrl+c');
  await waitFor(async () => (await clipboard()) === 'beta', { what: 'the copied text on the clipboard' });

  // Pasted once: by the page, not a second time by the menu's accelerator of the same key.
  await pressKeys('End', 'space', 'ctrl+v');
  await waitForText(app, 'alpha beta gamma beta');
  await pressKeys('ctrl+Left', ...Array(6).fill('shift+Right'), 'ctrl+x');
  await waitForText(app, 'beta gamma beta');
  assert.equal(await clipboard(), 'alpha ');
  await statusShows(app, 'Ln 1, Col 1');

  // Text copied in another program arrives as it is, line break included.
  putOnClipboard(t, 'from outside\n');
  await waitFor(async () => (await clipboard()) === 'from outside\n', { what: 'the other program to own the clipboard' });
  await pressKeys('ctrl+v');
  await waitForText(app, 'from outside\nbeta gamma beta');
  await statusShows(app, 'Ln 2, Col 1');

  // Edit ▸ Copy, then Edit ▸ Paste at the start of the text.
  await pressKeys('ctrl+Down', ...Array(4).fill('shift+Left'));
  await waitFor(async () => (await status(app)).startsWith('4 chars selected'), { what: 'the selection' });
  await openMenuBar();
  await xdotool('key', 'Right', 'Right', 'Down', 'Down', 'Down', 'Down', 'Return');
  await waitFor(async () => (await clipboard()) === 'beta', { what: 'the text copied from the menu' });
  await pressKeys('ctrl+Up');
  await openMenuBar();
  await xdotool('key', 'Right', 'Right', 'Down', 'Down', 'Down', 'Down', 'Down', 'Return');
  await waitForText(app, 'betafrom outside\nbeta gamma beta');
  await statusShows(app, 'Ln 1, Col 5');
});
