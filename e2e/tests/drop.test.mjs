import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createInterface } from 'node:readline';
import { setTimeout as delay } from 'node:timers/promises';
import { after, before, test } from 'node:test';
import { openApp, startKlovDriver, xdotool } from '../lib/klov.mjs';
import { waitFor } from '../lib/webdriver.mjs';

// Files dragged onto the window from another program are not taken: the page never sees the drag, and the
// view does not open the file.

const FILE = 'file:///etc/hostname';
let driver;
let app;
let helper;
const said = [];

before(async () => {
  driver = await startKlovDriver();
  app = await openApp(driver);
  helper = spawn(process.env.KLOV_DRAG_SOURCE, [FILE], { stdio: ['ignore', 'pipe', 'inherit'] });
  createInterface({ input: helper.stdout }).on('line', (line) => said.push(line));
});
after(async () => {
  if (helper && helper.exitCode === null) {
    helper.kill();
    await once(helper, 'exit');
  }
  await app?.close();
  await driver?.stop();
});

async function centre(name) {
  const window = await waitFor(async () => (await xdotool('search', '--onlyvisible', '--name', name)).split('\n')[0], {
    what: `the window "${name}"`,
  });
  const geometry = await xdotool('getwindowgeometry', window);
  const [, x, y] = geometry.match(/Position: (\d+),(\d+)/).map(Number);
  const [, w, h] = geometry.match(/Geometry: (\d+)x(\d+)/).map(Number);
  return { x: x + Math.floor(w / 2), y: y + Math.floor(h / 2) };
}

// Drags with the mouse the way a person does: press, move in steps, pause over the target, release. The steps
// are paced so that both programs see the motion.
async function drag(from, to) {
  const ends = said.filter((line) => line === 'end').length;
  await xdotool('mousemove', String(from.x), String(from.y));
  await xdotool('mousedown', '1');
  const steps = 20;
  for (let i = 1; i <= steps; i++) {
    const x = Math.round(from.x + ((to.x - from.x) * i) / steps);
    const y = Math.round(from.y + ((to.y - from.y) * i) / steps);
    await xdotool('mousemove', String(x), String(y));
    await delay(40);
  }
  for (let i = 0; i < 5; i++) {
    await xdotool('mousemove', String(to.x + (i % 2)), String(to.y));
    await delay(40);
  }
  await xdotool('mouseup', '1');
  await waitFor(() => said.filter((line) => line === 'end').length > ends, { what: 'the drag to end' });
}

test('a file dragged from another program is not taken', { timeout: 90_000 }, async () => {
  await app.run(`
    window.__drags = [];
    for (const type of ['dragenter', 'dragover', 'drop'])
      window.addEventListener(type, (e) => window.__drags.push(type), true);
  `);
  const source = await centre('^drag source$');

  // The same drag onto a program that takes files does carry the file.
  await drag(source, await centre('^drop target$'));
  await waitFor(() => said.includes(`received ${FILE}`), { what: 'the drop target to receive the file' });

  await drag(source, await centre('^Klov$'));
  assert.deepEqual(await app.run('return window.__drags'), []);
  assert.equal(await app.url(), 'klov://app/index.html');
});
