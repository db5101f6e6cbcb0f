// What the tests share: the program under test, its window, and real key presses.
import { execFile } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before } from 'node:test';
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

/**
 * One program for all the tests of a file: started before the first, closed after the last. `use` is handed
 * the driver and the program once they run.
 */
export function programForFile(use) {
  let driver;
  let app;
  before(async () => {
    driver = await startKlovDriver();
    app = await openApp(driver);
    use({ driver, app });
  });
  after(async () => {
    await app?.close();
    await driver?.stop();
  });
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

/** Gives the main window the X server's keyboard focus; answers its window id. */
export async function focusWindow() {
  const window = await mainWindow();
  await waitFor(
    async () => {
      await xdotool('windowfocus', window);
      return (await xdotool('getwindowfocus')) === window;
    },
    { what: 'the window to take focus' },
  );
  return window;
}

/** Presses keys for real, through the X server, with the main window focused. */
export async function pressKeys(...keys) {
  await focusWindow();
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

/** Calls a host command from the page as the page's shell does; answers its value, or throws its error text. */
export async function invoke(app, cmd, args = {}) {
  const answer = await app.runAsync(
    `const [cmd, args, done] = arguments;
     window.webkit.messageHandlers.klov_invoke.postMessage({ cmd, args: JSON.stringify(args) }).then(
       (value) => done({ value }),
       (error) => done({ error: error instanceof Error ? error.message : String(error) }));`,
    cmd,
    args,
  );
  if ('error' in answer) throw new Error(`${cmd}: ${answer.error}`);
  return JSON.parse(answer.value);
}

/** Saves a screenshot of the window's page as <artifacts>/<name>.png and prints its path. */
export async function saveScreenshot(app, name) {
  const dir = process.env.KLOV_E2E_ARTIFACTS ?? join(tmpdir(), 'klov-e2e-artifacts');
  mkdirSync(dir, { recursive: true });
  const file = join(dir, `${name}.png`);
  // WebKit takes the picture at its next rendering update, which a page at rest may not have for a long while:
  // a dot that changes every frame keeps updates coming until the picture is taken.
  await app.run(`
    const dot = document.createElement('div');
    dot.id = 'e2e-repaint';
    dot.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;opacity:0.01;pointer-events:none';
    document.body.append(dot);
    let n = 0;
    const tick = () => { if (dot.isConnected) { dot.style.left = (n++ % 2) + 'px'; requestAnimationFrame(tick); } };
    requestAnimationFrame(tick);`);
  try {
    writeFileSync(file, Buffer.from(await app.screenshot(), 'base64'));
  } finally {
    await app.run("document.getElementById('e2e-repaint')?.remove()");
  }
  console.log(`# screenshot: ${file}`);
  return file;
}

/** A fresh, empty folder to open as a workspace. */
export function tempFolder(prefix = 'klov-ws-') {
  return mkdtempSync(join(tmpdir(), prefix));
}
