import assert from 'node:assert/strict';
import { setTimeout as delay } from 'node:timers/promises';
import { after, before, test } from 'node:test';
import { openApp, pressKeys, startKlovDriver, tempFolder, xdotool } from '../lib/klov.mjs';
import { waitFor } from '../lib/webdriver.mjs';
import { restart, storeWorkspace } from '../lib/workspace.mjs';

// The workspaces the tests and benches prepare through a running program (e2e/lib/workspace.mjs): the
// program restarted on one must show it as stored, whatever the page that prepared it did meanwhile.

let driver;
before(async () => {
  driver = await startKlovDriver();
});
after(async () => {
  await driver?.stop();
});

const editorFocused = (app) =>
  waitFor(
    async () => {
      if (await app.run('return document.activeElement?.getAttribute("aria-label") === "Editor input"')) return true;
      throw new Error(`the page shows ${JSON.stringify(await app.run('return document.body.innerText.slice(0, 300)'))}`);
    },
    { what: 'the editor to take the focus' },
  );

/**
 * Has the page's engine collect its garbage: it allocates until a script object that nothing refers to, one of
 * the host's message handlers as the page sees it, has been collected, and once more after that.
 */
async function collectGarbage(app) {
  const churn = 'let junk = []; for (let i = 0; i < 1e6; i++) junk.push({ i, s: "x" + i }); junk = null;';
  await app.run('window.__canary = new WeakRef(window.webkit.messageHandlers.klov_dialog)');
  await waitFor(() => app.run(`${churn} return window.__canary.deref() === undefined`), {
    what: 'the page to collect its garbage',
    timeoutMs: 60_000,
  });
  await app.run(churn);
}

test('a workspace stored from a program typing into a tab of its own comes back with its tab, though the page collected its garbage meanwhile', { timeout: 180_000 }, async (t) => {
  const first = await openApp(driver);
  await storeWorkspace(first, tempFolder(), { texts: ['older note'], tabs: [{ note: 0, cursorLine: 0, cursorCol: 5 }] });
  const typing = await restart(driver, first);
  t.after(() => typing.close());
  await editorFocused(typing);

  const root = tempFolder();
  await storeWorkspace(typing, root, { texts: ['stored note\nsecond line'], tabs: [{ note: 0, cursorLine: 1, cursorCol: 3 }] });
  // Keys typed into the page's own tab have its timers store its session, and a collection in between drops
  // whatever the page's engine holds only weakly.
  await collectGarbage(typing);
  await pressKeys();
  await xdotool('type', '--delay', '15', 'typed on');
  await delay(600);

  const app = await restart(driver, typing);
  t.after(() => app.close());
  await editorFocused(app);
  assert.equal(await app.run('return document.querySelector(".sidebar .path")?.textContent'), root);
  assert.equal(await app.run('return document.querySelector(".tab.active .title")?.textContent'), 'stored note');
  await waitFor(async () => (await app.run('return document.querySelector(".bottom-bar .status").textContent')) === 'Ln 2, Col 4', {
    what: 'the caret at its stored place',
  });
});
