import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { openApp, pressKeys, recordEvents, startKlovDriver, xdotool } from '../lib/klov.mjs';
import { waitFor } from '../lib/webdriver.mjs';

// A key press that is both a page shortcut and a menu accelerator must act once: the page sees each press
// first, and the menu's accelerator fires only for a press the page leaves alone. These press real keys
// through the X server (keys sent through WebDriver would bypass GTK and so the menu). No workspace is open
// here, so no editor takes keys; the workbench's own shortcuts are the page's (workbench.test.mjs).

let driver;
let app;
before(async () => {
  driver = await startKlovDriver();
  app = await openApp(driver);
  await app.run(recordEvents);
});
after(async () => {
  await app?.close();
  await driver?.stop();
});

const recorded = () => app.run('return window.__e2e');
const menuActions = async () => (await recorded()).events.filter((e) => e.event === 'menu:action').map((e) => e.payload);

// Waits until the page has seen `count` menu actions, then answers all of them.
const untilActions = (count) =>
  waitFor(async () => {
    const actions = await menuActions();
    return actions.length >= count && actions;
  }, { what: `${count} menu actions` });

test('a key the page leaves alone reaches the menu once', { timeout: 60_000 }, async () => {
  const before = (await menuActions()).length;
  await pressKeys('ctrl+s');
  // A second accelerator after it: once its action has arrived, a duplicate of the first would have too.
  await pressKeys('ctrl+f');
  const actions = (await untilActions(before + 2)).slice(before);
  assert.deepEqual(actions, ['file:save', 'edit:find']);
  // The page saw each press as a key event as well.
  const keys = (await recorded()).keys;
  assert.deepEqual(keys.slice(-2), ['ctrl+s', 'ctrl+f']);
});

test('a key the page handles does not reach the menu', { timeout: 60_000 }, async () => {
  await app.run(`window.addEventListener('keydown', (e) => {
    if (e.ctrlKey && e.key === 'b') e.preventDefault();
  }, true)`);
  const before = (await menuActions()).length;
  await pressKeys('ctrl+b', 'ctrl+s');
  const actions = (await untilActions(before + 1)).slice(before);
  assert.deepEqual(actions, ['file:save']);
  assert.deepEqual((await recorded()).keys.slice(-2), ['ctrl+b', 'ctrl+s']);
});

test('every accelerator the page leaves alone reaches it with its id; the ones it handles send nothing', { timeout: 90_000 }, async () => {
  // null: an item the host handles itself, or a key the page's own shortcuts take first, so nothing comes
  // back from the menu. Ctrl+N is left out (with no workspace it opens the folder picker), and so is Select
  // All (Ctrl+A): the web view's own editing takes that key.
  const table = [
    ['ctrl+w', 'file:close-tab'], // no tab is open, so the page leaves it to the menu
    ['ctrl+z', 'edit:undo'],
    ['ctrl+shift+z', 'edit:redo'],
    ['ctrl+f', 'edit:find'],
    ['ctrl+alt+f', 'edit:replace'],
    ['ctrl+equal', null], // the page zooms
    ['ctrl+minus', null],
    ['ctrl+0', null],
    ['ctrl+super+f', null], // full screen
    ['ctrl+h', null], // Hide, inert here
    ['ctrl+Tab', null], // the page moves between tabs
    ['ctrl+shift+Tab', null],
    ['ctrl+s', 'file:save'],
  ];
  const expected = table.map(([, id]) => id).filter((id) => id !== null);
  const before = (await menuActions()).length;
  await pressKeys(...table.map(([key]) => key));
  const actions = (await untilActions(before + expected.length)).slice(before);
  assert.deepEqual(actions, expected);
});

// Opens the menu bar from the keyboard (F10, which also reaches the page first) and waits for its first menu.
async function openMenuBar() {
  const windows = async () => (await xdotool('search', '--onlyvisible', '--class', 'klov')).split('\n').length;
  const before = await windows();
  await pressKeys('F10');
  await waitFor(async () => (await windows()) > before, { what: 'the menu to open' });
}

test('an item chosen in the menu reaches the page once; a predefined one sends nothing', { timeout: 60_000 }, async () => {
  const before = (await menuActions()).length;
  await openMenuBar();
  await xdotool('key', 'Right', 'Down', 'Down', 'Return'); // File ▸ Save
  await openMenuBar();
  await xdotool('key', 'Right', 'Right', 'Down', 'Down', 'Down', 'Down', 'Return'); // Edit ▸ Copy
  await pressKeys('ctrl+f');
  const actions = (await untilActions(before + 2)).slice(before);
  assert.deepEqual(actions, ['file:save', 'edit:find']);
});
