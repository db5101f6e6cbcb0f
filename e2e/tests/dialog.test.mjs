import assert from 'node:assert/strict';
import { test } from 'node:test';
import { programForFile, xdotool } from '../lib/klov.mjs';
import { waitFor } from '../lib/webdriver.mjs';

let app;
programForFile((program) => ({ app } = program));

// Opens the host's folder picker from the page; the answer lands in window.__picked.
async function openPicker(title) {
  await app.run(`
    window.__picked = undefined;
    window.webkit.messageHandlers.klov_dialog.postMessage(JSON.stringify({ directory: true, title: arguments[0] }))
      .then((reply) => { window.__picked = { reply }; }, (error) => { window.__picked = { error: error.message }; });
  `, title);
  const dialog = await waitFor(
    async () => (await xdotool('search', '--onlyvisible', '--name', `^${title}$`)).split('\n')[0],
    { what: 'the folder picker' },
  );
  await waitFor(
    async () => {
      await xdotool('windowfocus', dialog);
      return (await xdotool('getwindowfocus')) === dialog;
    },
    { what: 'the picker to take focus' },
  );
  return dialog;
}

const picked = () => waitFor(() => app.run('return window.__picked'), { what: 'the picker to answer' });

test('the folder picker opens over the window and answers null when cancelled', { timeout: 60_000 }, async () => {
  await openPicker('Pick one');
  await xdotool('key', 'Escape');
  assert.deepEqual(await picked(), { reply: 'null' });
});
