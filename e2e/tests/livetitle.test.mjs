import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { isDeepStrictEqual } from 'node:util';
import { invoke, programForFile, pressKeys, saveScreenshot, tempFolder } from '../lib/klov.mjs';
import { waitFor } from '../lib/webdriver.mjs';

// A note's live title in the real window: typed on its first line it shows on the tab and the sidebar row,
// and closing the tab without saving gives the row back the title of the file's text.

let app;
programForFile((program) => ({ app } = program));

const titles = () =>
  app.run(`const texts = (s) => [...document.querySelectorAll(s)].map((e) => e.textContent.trim());
    return { rows: texts('.sidebar .entry .title'), tips: [...document.querySelectorAll('.sidebar .entry')].map((e) => e.title),
      tabs: texts('.tab .title') };`);

async function titlesAre(expected, what) {
  let last;
  try {
    await waitFor(async () => isDeepStrictEqual((last = await titles()), expected), { what });
  } catch (error) {
    assert.fail(`${error.message}\nshown: ${JSON.stringify(last)}`);
  }
}

test('"Don\'t Save" after typing on the title line gives the row the file\'s title again', { timeout: 120_000 }, async () => {
  const root = tempFolder();
  await invoke(app, 'open_workspace', { path: root });
  const { id } = await invoke(app, 'create_note');
  await invoke(app, 'write_note', { id, content: 'Wrap test\nbody' });
  await app.run('localStorage.setItem("klov-pad:lastWorkspace", arguments[0])', root);
  await app.navigate('klov://app/index.html');
  await titlesAre({ rows: ['Wrap test'], tips: ['Wrap test'], tabs: [] }, 'the note listed');

  await app.run('document.querySelector(".sidebar .entry").click()');
  await waitFor(() => app.run('return document.activeElement?.getAttribute("aria-label") === "Editor input"'), {
    what: 'the editor to take the focus',
  });
  await pressKeys('End', 'exclam');
  await titlesAre({ rows: ['Wrap test!'], tips: ['Wrap test!'], tabs: ['Wrap test!'] }, 'the live title');
  await saveScreenshot(app, 'livetitle-typed');

  await pressKeys('ctrl+w');
  await waitFor(() => app.run('return document.querySelector(".backdrop h2")?.textContent'), { what: 'the close question' });
  await app.run(
    `[...document.querySelectorAll('.backdrop button')].find((b) => b.textContent.trim() === "Don't Save").click()`,
  );
  await titlesAre({ rows: ['Wrap test'], tips: ['Wrap test'], tabs: [] }, 'the title of the file again');
  const [file] = readdirSync(join(root, 'notes'));
  assert.equal(readFileSync(join(root, 'notes', file), 'utf8'), 'Wrap test\nbody');
  await saveScreenshot(app, 'livetitle-discarded');
});
