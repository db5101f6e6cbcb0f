import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { homedir, tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';
import { openApp, pressKeys, saveScreenshot, tempFolder, xdotool } from '../lib/klov.mjs';
import { startDriver, waitFor } from '../lib/webdriver.mjs';
import { restart, storeWorkspace } from '../lib/workspace.mjs';

// Korean typed through a real input method: IBus with its Hangul engine (2-set layout) on the run's own
// session bus, the program's GTK talking to it through its input module, and keys pressed through the X
// server as a person types them. Skipped where IBus or its Hangul engine is not installed.

const run = promisify(execFile);
const installed = ['/usr/bin/ibus-daemon', '/usr/bin/ibus', '/usr/libexec/ibus-memconf', '/usr/share/ibus/component/hangul.xml'].every(existsSync);
const skip = installed ? false : 'IBus with its Hangul engine is not installed (ibus, ibus-hangul, ibus-gtk3)';

let daemon;
let driver;
let dataDir;
before(async () => {
  if (skip) return;
  // The Hangul engine wants a config component (the one kept in memory needs no desktop), and reads its own
  // settings from a file in the run's home: Hangul mode from the start, where it would start in Latin.
  const settings = join(homedir(), '.config', 'glib-2.0', 'settings');
  mkdirSync(settings, { recursive: true });
  writeFileSync(
    join(settings, 'keyfile'),
    "[org/freedesktop/ibus/engine/hangul]\ninitial-input-mode='hangul'\ndisable-latin-mode=true\n",
  );
  daemon = spawn('ibus-daemon', ['--xim', '--replace', '--panel=disable', '--config=/usr/libexec/ibus-memconf'], {
    stdio: 'ignore',
    env: { ...process.env, GSETTINGS_BACKEND: 'keyfile' },
  });
  await waitFor(
    async () => {
      await run('ibus', ['engine', 'hangul'], { timeout: 5000 });
      return (await run('ibus', ['engine'], { timeout: 5000 })).stdout.trim() === 'hangul';
    },
    { what: 'IBus to run the Hangul engine' },
  );
  dataDir = mkdtempSync(join(tmpdir(), 'klov-e2e-'));
  driver = await startDriver({ KLOV_DATA_DIR: dataDir, GTK_IM_MODULE: 'ibus', XMODIFIERS: '@im=ibus' });
});
after(async () => {
  await driver?.stop();
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
  daemon?.kill();
});

const EDITOR_INPUT = 'textarea[aria-label="Editor input"]';

/** The program started on a workspace whose one note, open in the one tab, holds `content`. */
async function startOnNote(content) {
  const root = tempFolder();
  const first = await openApp(driver);
  await storeWorkspace(first, root, { texts: [content], tabs: [{ note: 0, cursorLine: 0, cursorCol: 0 }] });
  const app = await restart(driver, first);
  await waitFor(() => app.run('return document.activeElement?.matches(arguments[0]) === true', EDITOR_INPUT), {
    what: 'the editor to take the focus',
  });
  return app;
}

const shownText = (app) =>
  app.run(`
    const rows = [...document.querySelectorAll('.viewport .row')];
    rows.sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top));
    return rows.map((r) => r.textContent.replace(/\\u200b/g, '')).join('\\n');`);

const showsText = (app, text) =>
  waitFor(async () => (await shownText(app)) === text, { what: `the editor to show ${JSON.stringify(text)}` });

/** Types the keys of 2-set Hangul 100 ms apart, as a fluent typist. */
async function typeHangul(keys) {
  await pressKeys();
  await xdotool('type', '--delay', '100', keys);
}

test('a burst of Korean goes in once, syllable by syllable, and is undone in one step', { skip, timeout: 120_000 }, async (t) => {
  const app = await startOnNote('');
  t.after(() => app.close());
  // 한국어 then a space, which commits the last syllable.
  await typeHangul('gksrnrdj ');
  await showsText(app, '한국어 ');
  await saveScreenshot(app, 'ime-typed');
  // Past the autosave's reading of the history, which used to end the step at each syllable.
  await delay(600);
  await pressKeys('ctrl+z');
  await showsText(app, '');
  await pressKeys('ctrl+shift+z');
  await showsText(app, '한국어 ');
});

test('a syllable committed in the find field keeps the active hit; Enter then steps one on', { skip, timeout: 120_000 }, async (t) => {
  const app = await startOnNote('한 한 한 ');
  t.after(() => app.close());
  await pressKeys('ctrl+Up', 'ctrl+f');
  const findField = 'input[aria-label="Find"]';
  await waitFor(() => app.run('return document.activeElement?.matches(arguments[0]) === true', findField), {
    what: 'the find field to take the focus',
  });
  const count = () => app.run('return document.querySelector(".find-bar .count").textContent');
  const countShows = (text) => waitFor(async () => (await count()) === text, { what: `the count ${text}` });
  await typeHangul('gks');
  await countShows('1 / 3');
  // Right only commits the syllable.
  await pressKeys('Right');
  await waitFor(() => app.run('return document.querySelector(arguments[0]).value === "한"', findField), {
    what: 'the syllable to be committed',
  });
  await delay(300);
  assert.equal(await count(), '1 / 3');
  await pressKeys('Return');
  await countShows('2 / 3');
  await saveScreenshot(app, 'ime-find');
});
