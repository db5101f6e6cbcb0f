import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { openApp, recordEvents, startKlovDriver, xdotool } from '../lib/klov.mjs';
import { waitFor } from '../lib/webdriver.mjs';

// The host as the page meets it through the real command table.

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

function invoke(cmd, args) {
  return app.runAsync(
    `const [cmd, args, done] = arguments;
     window.webkit.messageHandlers.klov_invoke.postMessage({ cmd, args: JSON.stringify(args) }).then(
       (value) => done({ value: JSON.parse(value) }),
       (error) => done({ error: error.message }));`,
    cmd,
    args,
  );
}

test('right after start-up no workspace is open', { timeout: 60_000 }, async () => {
  assert.deepEqual(await invoke('list_notes', {}), { error: 'no workspace open' });
});

test('events sent from a command thread reach the page', { timeout: 60_000 }, async (t) => {
  const folder = mkdtempSync(join(tmpdir(), 'klov-watch-'));
  t.after(async () => {
    await invoke('stop_watching', { path: folder });
    rmSync(folder, { recursive: true, force: true });
  });
  assert.deepEqual(await invoke('start_watching', { path: folder }), { value: null });
  const file = join(folder, 'note.txt');
  writeFileSync(file, 'text');
  const change = await waitFor(
    async () => (await app.run('return window.__e2e.events')).find((e) => e.event === 'fs:change'),
    { what: 'an fs:change event' },
  );
  assert.equal(change.payload.path, file);
});

test('pick_folder shows the picker over the window and answers null when cancelled', { timeout: 60_000 }, async () => {
  const answer = invoke('pick_folder', {});
  const picker = await waitFor(
    async () => (await xdotool('search', '--onlyvisible', '--name', '^Open Folder$')).split('\n')[0],
    { what: 'the folder picker' },
  );
  await waitFor(
    async () => {
      await xdotool('windowfocus', picker);
      return (await xdotool('getwindowfocus')) === picker;
    },
    { what: 'the picker to take focus' },
  );
  await xdotool('key', 'Escape');
  assert.deepEqual(await answer, { value: null });
});
