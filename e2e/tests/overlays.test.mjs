import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { mainWindow, openApp, pressKeys, saveScreenshot, startKlovDriver, tempFolder, xdotool } from '../lib/klov.mjs';
import { waitFor } from '../lib/webdriver.mjs';
import { restart, storeWorkspace } from '../lib/workspace.mjs';

// The questions and panels drawn over the workbench, in the real window: keys typed while one is shown stay
// out of the note behind it, and the focus is back in the note once it has gone, whichever way it went. The
// tests run in order on one program and one workspace; each leaves the window as the next expects it.

let driver;
let app;
let root;

before(async () => {
  driver = await startKlovDriver();
  root = tempFolder();
  const first = await openApp(driver);
  // The caret at the end of the first note's title.
  await storeWorkspace(first, root, {
    texts: ['# Heading one\nbody', 'Other\nsecond'],
    tabs: [
      { note: 0, cursorLine: 0, cursorCol: 13 },
      { note: 1, cursorLine: 0, cursorCol: 5 },
    ],
    active: 0,
  });
  app = await restart(driver, first);
  await waitFor(() => app.run('return document.querySelector(".sidebar .path")?.textContent === arguments[0]', root), {
    what: 'the workspace to open',
  });
});
after(async () => {
  await app?.close();
  await driver?.stop();
});

const EDITOR = 'textarea[aria-label="Editor input"]';

const editorFocused = () =>
  waitFor(() => app.run('return document.activeElement?.matches(arguments[0]) === true', EDITOR), {
    what: 'the editor to take the focus',
  });

/** What the window shows: the active editor's text, the tabs, the sidebar's titles and the question. */
const view = () =>
  app.run(`
    const rows = [...document.querySelectorAll('.viewport .row')];
    rows.sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top));
    const texts = (selector) => [...document.querySelectorAll(selector)].map((e) => e.textContent.trim());
    return {
      text: rows.map((r) => r.textContent.replace(/\\u200b/g, '')).join('\\n'),
      tabs: texts('.tab .title'),
      active: document.querySelector('.tab.active .title')?.textContent.trim() ?? null,
      rows: texts('.sidebar .entry .title'),
      question: document.querySelector('[role="alertdialog"] h2')?.textContent ?? null,
      asking: document.querySelector('[role="alertdialog"]') !== null,
      trash: document.querySelector('[role="dialog"][aria-label="Trash"]') !== null,
      palette: document.querySelector('[role="dialog"][aria-label="Spotlight"]') !== null,
    };`);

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

async function type(text) {
  await pressKeys();
  await xdotool('type', '--delay', '15', text);
}

/** A real click of the pointer in the middle of the element `selector`, or at its point (dx, dy) when given. */
async function click(selector, at = null) {
  const window = await mainWindow();
  const geometry = await xdotool('getwindowgeometry', window);
  const [, wx, wy] = geometry.match(/Position: (\d+),(\d+)/).map(Number);
  await app.run(`window.__pointer = null;
    window.addEventListener('mousemove', (e) => (window.__pointer = [e.screenX - e.clientX, e.screenY - e.clientY]), { capture: true, once: true });`);
  // Over the window first, where the page reports how its viewport lies on the screen.
  await xdotool('mousemove', String(wx + 300), String(wy + 300));
  await xdotool('mousemove', String(wx + 301), String(wy + 301));
  const [dx, dy] = await waitFor(() => app.run('return window.__pointer'), { what: 'the page to see the pointer' });
  const box = await app.run(
    'const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [r.x, r.y, r.width, r.height];',
    selector,
  );
  const [x, y] = at ?? [box[0] + box[2] / 2, box[1] + box[3] / 2];
  await xdotool('mousemove', String(Math.round(x + dx)), String(Math.round(y + dy)));
  await xdotool('click', '1');
}

/** The close question's button `label`, by its place: "Don't Save", "Cancel", "Save". */
const buttonOf = (label) => `[role="alertdialog"] .buttons button:nth-child(${["Don't Save", 'Cancel', 'Save'].indexOf(label) + 1})`;

/** The text of the one note file that starts with `start`. */
const noteFile = (start) => {
  const texts = readdirSync(join(root, 'notes')).map((name) => readFileSync(join(root, 'notes', name), 'utf8'));
  const found = texts.filter((text) => text.startsWith(start));
  assert.equal(found.length, 1, `one file starting with ${start}: ${JSON.stringify(texts)}`);
  return found[0];
};

test('keys typed while the close question is shown stay out of the note; Save writes what was typed before', { timeout: 120_000 }, async () => {
  await editorFocused();
  await type('!');
  await viewIs({ text: '# Heading one!\nbody' });
  await pressKeys('ctrl+w');
  const asked = await viewIs({ asking: true });
  assert.match(asked.question, /^Save changes to "Heading one.*"\?$/);
  await saveScreenshot(app, 'overlays-close-question');

  // Text, Tab, and the shortcuts that would act behind the question: undo (the menu's), a new note, the next
  // tab, the palette, the close shortcut again.
  await type('typed behind');
  await pressKeys('Tab', 'ctrl+z', 'ctrl+n', 'ctrl+Tab', 'ctrl+k', 'ctrl+w');
  // Whatever those keys did has had its time to show.
  await new Promise((r) => setTimeout(r, 1000));
  assert.deepEqual(await view(), asked);
  assert.equal(asked.text, '# Heading one!\nbody');
  assert.equal(noteFile('# Heading one'), '# Heading one\nbody');
  await saveScreenshot(app, 'overlays-close-question-after-keys');

  await click(buttonOf('Save'));
  await viewIs({ asking: false, tabs: ['Other'], active: 'Other' });
  await waitFor(() => noteFile('# Heading one') === '# Heading one!\nbody', { what: 'the save of "!" alone' });
  // The tab that became active has the keys.
  await editorFocused();
  await type('?');
  await viewIs({ text: 'Other?\nsecond' });
  await saveScreenshot(app, 'overlays-after-save');
});

test('the focus comes back to the note when a question or panel is closed with the mouse', { timeout: 120_000 }, async () => {
  const openTrash = () => click('button[aria-label="Open trash"]');
  // Each row: what is shown, how it is opened, what the window shows then, and the click that closes it.
  const cases = [
    ['the close question, by its Cancel button', () => pressKeys('ctrl+w'), { asking: true }, () => click(buttonOf('Cancel'))],
    ['the trash panel, by its close button', openTrash, { trash: true }, () => click('[aria-label="Trash"] button[aria-label="Close"]')],
    ['the trash panel, by its backdrop', openTrash, { trash: true }, () => click('.overlay-backdrop', [20, 20])],
    ['the palette, by its backdrop', () => pressKeys('ctrl+k'), { palette: true }, () => click('.backdrop', [20, 300])],
  ];
  let text = 'Other?\nsecond';
  for (const [what, open, shown, close] of cases) {
    await editorFocused();
    await open();
    await viewIs(shown, `${what}: shown`);
    await close();
    await viewIs({ asking: false, trash: false, palette: false }, `${what}: closed`);
    await type('xyz');
    text = text.replace('\n', 'xyz\n');
    await viewIs({ text }, `${what}: "xyz" typed after`);
  }
  await saveScreenshot(app, 'overlays-after-mouse-closes');
});
