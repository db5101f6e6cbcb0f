// What the tests share: the program under test, its window, and real key presses.
import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { startDriver, startSession, waitFor } from './webdriver.mjs';

const run = promisify(execFile);

export const binary = process.env.KLOV_TEST_BINARY;
if (!binary) throw new Error('KLOV_TEST_BINARY is not set (e2e/run.sh sets it)');

/** A driver whose program keeps its data in a fresh folder, removed by `stop`. */
export async function startKlovDriver() {
  const dataDir = mkdtempSync(join(tmpdir(), 'klov-e2e-'));
  const driver = await startDriver({ KLOV_DATA_DIR: dataDir });
  return {
    ...driver,
    dataDir,
    async stop() {
      await driver.stop();
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

/** Starts the program and waits until its page has loaded and drawn its first state. */
export async function openApp(driver) {
  const app = await startSession(driver, binary);
  try {
    await waitFor(
      () => app.run("return document.readyState === 'complete' && document.querySelector('#app > *') !== null"),
      { what: 'the page to load' },
    );
  } catch (error) {
    await app.close();
    throw error;
  }
  return app;
}

export async function xdotool(...args) {
  const { stdout } = await run('xdotool', args, { timeout: 15_000 });
  return stdout.trim();
}

/** The X window of the program's main window. */
export async function mainWindow() {
  return waitFor(async () => (await xdotool('search', '--onlyvisible', '--name', '^Klov$')).split('\n')[0], {
    what: 'the window titled "Klov"',
  });
}

/** Presses keys for real, through the X server, with the main window focused. */
export async function pressKeys(...keys) {
  const window = await mainWindow();
  await waitFor(
    async () => {
      await xdotool('windowfocus', window);
      return (await xdotool('getwindowfocus')) === window;
    },
    { what: 'the window to take focus' },
  );
  for (const key of keys) await xdotool('key', key);
}

/** Records, in the page, every host event and every key press the page sees. */
export const recordEvents = `
  window.__e2e = { events: [], keys: [] };
  window.addEventListener('klov:event', (e) => window.__e2e.events.push(e.detail));
  window.addEventListener('keydown', (e) => {
    if (['Control', 'Shift', 'Alt', 'Meta'].includes(e.key)) return;
    window.__e2e.keys.push((e.ctrlKey ? 'ctrl+' : '') + e.key);
  }, true);
`;
