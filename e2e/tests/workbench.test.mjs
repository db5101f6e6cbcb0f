import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import {
  invoke,
  mainWindow,
  openApp,
  pressKeys,
  recordEvents,
  saveScreenshot,
  startKlovDriver,
  tempFolder,
  xdotool,
} from '../lib/klov.mjs';
import { waitFor } from '../lib/webdriver.mjs';

// The workbench and the note sidebar in the real window: shortcuts pressed through the X server, the resizer
// dragged with the pointer, and what survives a restart. The tests run in order on one program and one
// workspace; each leaves the window as the next expects it.

let driver;
let app;
let root;

before(async () => {
  driver = await startKlovDriver();
  app = await openApp(driver);
});
after(async () => {
  await app?.close();
  await driver?.stop();
});

const EDITOR = 'textarea[aria-label="Editor input"]';
const PALETTE = 'input[aria-label="Search notes"]';

/** What the window shows, as far as these tests look. */
const view = () =>
  app.run(`
    const texts = (selector) => [...document.querySelectorAll(selector)].map((e) => e.textContent.trim());
    return {
      rows: texts('.sidebar .entry .title'),
      tabs: texts('.tab .title'),
      active: document.querySelector('.tab.active .title')?.textContent.trim() ?? null,
      fontSize: getComputedStyle(document.documentElement).getPropertyValue('--editor-font-size').trim(),
      collapsed: document.querySelector('.work').classList.contains('collapsed'),
      palette: document.querySelector('${PALETTE}') !== null,
      question: document.querySelector('#confirm-delete-title')?.textContent ?? null,
    };`);

/** Waits until the view has every field of `expected`; answers the view. */
async function viewIs(expected, what = JSON.stringify(expected)) {
  let last;
  try {
    return await waitFor(
      async () => {
        last = await view();
        return Object.entries(expected).every(([k, v]) => JSON.stringify(last[k]) === JSON.stringify(v)) && last;
      },
      { what },
    );
  } catch (error) {
    assert.fail(`${error.message}\nthe view: ${JSON.stringify(last)}`);
  }
}

const focus = (selector) =>
  app.run(`const el = document.querySelector(arguments[0]); el.focus(); return document.activeElement === el;`, selector);

const menuActions = async () =>
  (await app.run('return window.__e2e.events')).filter((e) => e.event === 'menu:action').map((e) => e.payload);

/**
 * Returns once every menu action of the presses so far has reached the page: Ctrl+Z with the focus on no
 * text input is left to the menu, and its action comes after any of an earlier press. An editor that has
 * just been mounted may take the focus back and undo nothing with the press instead; then it is pressed again.
 */
async function settle() {
  const before = (await menuActions()).length;
  for (let attempt = 1; ; attempt++) {
    await app.run('document.activeElement?.blur()');
    await pressKeys('ctrl+z');
    try {
      await waitFor(async () => (await menuActions()).length > before, { what: 'the menu action of Ctrl+Z', timeoutMs: 3000 });
      return;
    } catch (error) {
      if (attempt === 5) throw error;
    }
  }
}

/** A workspace of notes made through the host; the page does not know of it yet. */
async function prepareWorkspace(folder, texts) {
  await invoke(app, 'open_workspace', { path: folder });
  for (const content of texts) {
    const { id } = await invoke(app, 'create_note');
    await invoke(app, 'write_note', { id, content });
  }
}

/** The page, reloaded on the remembered workspace `folder`. */
async function reopen(folder) {
  await app.run('localStorage.setItem("klov-pad:lastWorkspace", arguments[0])', folder);
  await app.navigate('klov://app/index.html');
  await waitFor(() => app.run('return document.readyState === "complete" && document.querySelector(".path") !== null'), {
    what: 'the workspace to reopen',
  });
  await app.run(recordEvents);
}

/** A click on the sidebar's row of the note titled `title`, with the modifiers of `keys`. */
const clickRow = (title, keys = {}) =>
  app.run(
    `const row = [...document.querySelectorAll('.sidebar .entry')].find((e) => e.title === arguments[0]);
     row.dispatchEvent(new MouseEvent('click', { bubbles: true, ...arguments[1] }));`,
    title,
    keys,
  );

/** Maps the page's viewport to the screen, from a pointer event's two positions. */
async function pointerMapping() {
  const window = await mainWindow();
  const geometry = await xdotool('getwindowgeometry', window);
  const [, x, y] = geometry.match(/Position: (\d+),(\d+)/).map(Number);
  const [, w, h] = geometry.match(/Geometry: (\d+)x(\d+)/).map(Number);
  await app.run(`window.__pointer = null;
    window.addEventListener('mousemove', (e) => (window.__pointer = [e.screenX - e.clientX, e.screenY - e.clientY]), true);`);
  // Two moves: the first may land where the pointer already is, and send no event.
  await xdotool('mousemove', String(x + Math.floor(w / 2) - 5), String(y + Math.floor(h / 2)));
  await xdotool('mousemove', String(x + Math.floor(w / 2)), String(y + Math.floor(h / 2)));
  const [dx, dy] = await waitFor(() => app.run('return window.__pointer'), { what: 'the page to see the pointer' });
  return {
    move: (cx, cy) => xdotool('mousemove', String(Math.round(cx + dx)), String(Math.round(cy + dy))),
  };
}

test('without a workspace the sidebar says so beside the empty editor pane', { timeout: 60_000 }, async () => {
  const text = await app.run('return document.querySelector(".sidebar").innerText');
  assert.match(text, /No workspace opened/);
  assert.deepEqual(await view(), {
    rows: [],
    tabs: [],
    active: null,
    fontSize: '13px',
    collapsed: false,
    palette: false,
    question: null,
  });
  await saveScreenshot(app, 'workbench-no-workspace');
});

test('the remembered workspace reopens at start; a click on a row opens its note', { timeout: 90_000 }, async () => {
  root = tempFolder();
  await prepareWorkspace(root, ['# Alpha\nfirst note', 'Beta\nsecond note', 'Gamma\nthird note']);
  await reopen(root);
  await viewIs({ rows: ['Gamma', 'Beta', 'Alpha'], tabs: [], active: null });
  assert.equal(await app.run('return document.querySelector(".path").textContent'), root);
  await clickRow('Alpha');
  await viewIs({ tabs: ['Alpha'], active: 'Alpha' });
  await clickRow('Beta');
  await viewIs({ tabs: ['Alpha', 'Beta'], active: 'Beta' });
  await waitFor(() => app.run(`return document.activeElement?.matches('${EDITOR}')`), { what: 'the editor to take the focus' });
  await saveScreenshot(app, 'workbench-two-tabs');
});

test('every shortcut that is also a menu accelerator acts once', { timeout: 180_000 }, async () => {
  // Each row: where the focus is, the keys, and the view afterwards. The view is checked again after
  // `settle`, when a second action of the same press through the menu would have come.
  const table = [
    [EDITOR, 'ctrl+equal', { fontSize: '14px' }],
    [EDITOR, 'ctrl+plus', { fontSize: '15px' }],
    [EDITOR, 'ctrl+minus', { fontSize: '14px' }],
    [EDITOR, 'ctrl+0', { fontSize: '13px' }],
    [EDITOR, 'ctrl+b', { collapsed: true }],
    [EDITOR, 'ctrl+b', { collapsed: false }],
    [EDITOR, 'ctrl+k', { palette: true }],
    [PALETTE, 'ctrl+k', { palette: false }],
    [EDITOR, 'ctrl+n', { rows: ['Untitled', 'Gamma', 'Beta', 'Alpha'], tabs: ['Alpha', 'Beta', 'Untitled'], active: 'Untitled' }],
    [EDITOR, 'ctrl+Tab', { active: 'Alpha' }],
    [EDITOR, 'ctrl+shift+Tab', { active: 'Untitled' }],
    [EDITOR, 'ctrl+shift+Tab', { active: 'Beta' }],
    [EDITOR, 'ctrl+Tab', { active: 'Untitled' }],
    // The new note holds nothing, so closing its tab discards it.
    [EDITOR, 'ctrl+w', { rows: ['Gamma', 'Beta', 'Alpha'], tabs: ['Alpha', 'Beta'], active: 'Beta' }],
  ];
  for (const [where, keys, expected] of table) {
    assert.ok(await focus(where), `the focus on ${where} before ${keys}`);
    await pressKeys(keys);
    await viewIs(expected, `${keys}: ${JSON.stringify(expected)}`);
    await settle();
    await viewIs(expected, `${keys}, once: ${JSON.stringify(expected)}`);
  }
  // The host has the one note the one Ctrl+N made, discarded again by Ctrl+W.
  assert.equal((await invoke(app, 'list_notes')).length, 3);
  // Every press was the page's: the menu sent only the actions of the Ctrl+Z presses of `settle`.
  assert.deepEqual(new Set(await menuActions()), new Set(['edit:undo']));
});

test('Ctrl+A selects nothing outside a text input, and the editor\'s text in the editor', { timeout: 60_000 }, async () => {
  assert.ok(await focus('.sidebar .entry'));
  await pressKeys('ctrl+a');
  await settle();
  assert.equal(await app.run('return String(getSelection())'), '');
  assert.ok(await focus(EDITOR));
  await pressKeys('ctrl+a');
  await waitFor(async () => /chars selected/.test(await app.run('return document.querySelector(".status").textContent')), {
    what: 'the editor to select its text',
  });
  await pressKeys('Home');
  assert.deepEqual(new Set(await menuActions()), new Set(['edit:undo']));
});

test('Ctrl+Backspace with notes selected asks to move them to the trash wherever the focus is', { timeout: 120_000 }, async () => {
  const ctrlClick = (title) => clickRow(title, { ctrlKey: true });
  // The plain click that opened Beta selected it: take it out, and put two others in.
  await ctrlClick('Beta');
  await ctrlClick('Alpha');
  await ctrlClick('Gamma');
  // The presses that reach the editor's text area.
  await app.run(`window.__reached = [];
    document.querySelector('${EDITOR}').addEventListener('keydown', (e) => window.__reached.push(e.key));`);
  const reached = () => app.run('return window.__reached.filter((k) => k === "Backspace").length');

  for (const [where, open] of [
    ['.sidebar .entry', null],
    [EDITOR, null],
    [PALETTE, 'ctrl+k'],
  ]) {
    if (open) {
      assert.ok(await focus(EDITOR));
      await pressKeys(open);
      await viewIs({ palette: true });
    }
    assert.ok(await focus(where), `the focus on ${where}`);
    await pressKeys('ctrl+BackSpace');
    await viewIs({ question: 'Move 2 notes to trash?' }, `the question with the focus on ${where}`);
    // The palette is drawn over the question and takes the first Escape; the question the next one.
    if (open) {
      await pressKeys('Escape');
      await viewIs({ palette: false, question: 'Move 2 notes to trash?' });
    }
    await pressKeys('Escape');
    await viewIs({ question: null });
  }
  assert.equal(await reached(), 0);
  assert.deepEqual((await view()).rows, ['Gamma', 'Beta', 'Alpha']);

  // With nothing selected the press is left to the editor.
  await ctrlClick('Alpha');
  await ctrlClick('Gamma');
  assert.ok(await focus(EDITOR));
  await pressKeys('ctrl+BackSpace');
  await waitFor(async () => (await reached()) === 1, { what: 'the press to reach the editor' });
  assert.equal((await view()).question, null);
});

test('the resizer follows the pointer: 119 px collapses, 130 gives 160, 700 gives 600', { timeout: 90_000 }, async () => {
  const pointer = await pointerMapping();
  const geometry = () =>
    app.run(`return {
      collapsed: document.querySelector('.work').classList.contains('collapsed'),
      resizing: document.querySelector('.work').classList.contains('resizing'),
      slot: Math.round(document.querySelector('.sidebar-slot').getBoundingClientRect().width),
      stored: [localStorage.getItem('klov:sidebarWidth'), localStorage.getItem('klov:sidebarCollapsed')],
      cursor: document.body.style.cursor,
    }`);
  async function geometryIs(expected, what) {
    let last;
    try {
      return await waitFor(async () => {
        last = await geometry();
        return Object.entries(expected).every(([k, v]) => JSON.stringify(last[k]) === JSON.stringify(v)) && last;
      }, { what });
    } catch (error) {
      assert.fail(`${error.message}\nthe geometry: ${JSON.stringify(last)}`);
    }
  }

  const start = await geometryIs({ collapsed: false, resizing: false, slot: 260 }, 'the sidebar at 260 px');
  assert.deepEqual(start.stored, ['260', '0']);
  const r = await app.run('const b = document.querySelector(".resizer").getBoundingClientRect(); return [b.x + b.width / 2, b.y + b.height / 2]');
  // The width follows the pointer's distance from where the drag started.
  const to = (width) => pointer.move(r[0] + (width - 260), r[1]);
  await pointer.move(r[0], r[1]);
  await xdotool('mousedown', '1');
  try {
    await to(200);
    await geometryIs({ resizing: true, slot: 200, cursor: 'col-resize' }, 'a drag to 200 px, transitions off');
    await to(119);
    const collapsed = await geometryIs({ collapsed: true, slot: 0 }, 'a drag to 119 px to collapse');
    // The width is kept as it was when the collapse came.
    assert.deepEqual(collapsed.stored, ['200', '1']);
    await to(130);
    await geometryIs({ collapsed: false, slot: 160, stored: ['160', '0'] }, 'a drag back to 130 px to give 160');
    await to(700);
    await geometryIs({ slot: 600, stored: ['600', '0'] }, 'a drag to 700 px to give 600');
  } finally {
    await xdotool('mouseup', '1');
  }
  await geometryIs({ resizing: false, slot: 600, cursor: '' }, 'the drag to end');

  // A double click toggles; collapsed, the handle takes no pointer input, and Ctrl+B brings the sidebar back.
  const again = await app.run('const b = document.querySelector(".resizer").getBoundingClientRect(); return [b.x + b.width / 2, b.y + b.height / 2]');
  await pointer.move(again[0], again[1]);
  await xdotool('click', '--repeat', '2', '--delay', '80', '1');
  await geometryIs({ collapsed: true, stored: ['600', '1'] }, 'a double click to collapse');
  // The columns narrow over 180 ms; the picture is of where they end.
  await waitFor(() => app.run('return document.querySelector(".editor-slot").getBoundingClientRect().left === 0'), {
    what: 'the editor to take the whole width',
  });
  await saveScreenshot(app, 'workbench-collapsed');

  // The peek: the left edge shows the sidebar floating over the editor; leaving it hides it again.
  const peeking = () => app.run('return document.querySelector(".sidebar-slot").classList.contains("peeking")');
  await pointer.move(2, 300);
  await waitFor(peeking, { what: 'the sidebar to peek' });
  await pointer.move(100, 300);
  // The panel slides in over 140 ms from a faded start; the picture is of where it ends.
  await waitFor(() => app.run('return document.querySelector(".sidebar-slot").getAnimations().length === 0'), {
    what: 'the peek to finish its entrance',
  });
  await saveScreenshot(app, 'workbench-peeking');
  assert.equal(await peeking(), true);
  assert.equal((await geometry()).collapsed, true);
  await pointer.move(900, 300);
  await waitFor(async () => !(await peeking()), { what: 'the peek to end' });

  await pressKeys('ctrl+b');
  await geometryIs({ collapsed: false, slot: 600 }, 'Ctrl+B to expand at 600 px');
  await pressKeys('ctrl+b');
  await geometryIs({ collapsed: true }, 'Ctrl+B to collapse');
  await pressKeys('ctrl+b');
  await geometryIs({ collapsed: false, slot: 600 }, 'Ctrl+B to expand again');
});

test('open tabs and a collapsed day group outlive a restart', { timeout: 120_000 }, async () => {
  // Opening Gamma from the sidebar adds a tab, which the page stores as the session.
  await clickRow('Gamma');
  await viewIs({ tabs: ['Alpha', 'Beta', 'Gamma'], active: 'Gamma' });
  const ids = Object.fromEntries((await invoke(app, 'list_notes')).map((n) => [n.title, n.id]));
  await waitFor(async () => {
    const session = await invoke(app, 'get_session');
    return session.activeTab === ids.Gamma && session.tabs.map((t) => t.noteId).join() === [ids.Alpha, ids.Beta, ids.Gamma].join();
  }, { what: 'the session to be stored' });

  await app.run(`document.querySelector('.sidebar section .header').click()`);
  await viewIs({ rows: [] });
  assert.equal(await app.run('return document.querySelector(".sidebar section .chevron").textContent'), '▸');

  await app.close();
  app = await openApp(driver);
  await waitFor(() => app.run('return document.querySelector(".path")?.textContent'), { what: 'the workspace to reopen' });
  await viewIs({ rows: [], tabs: ['Alpha', 'Beta', 'Gamma'], active: 'Gamma' });
  assert.deepEqual(
    await app.run(`return [...document.querySelectorAll('.sidebar section .header')].map((h) => h.innerText.replace(/\\s+/g, ' ').trim())`),
    ['▸ TODAY 3'],
  );
  await app.run(`document.querySelector('.sidebar section .header').click()`);
  await viewIs({ rows: ['Gamma', 'Beta', 'Alpha'] });
});
