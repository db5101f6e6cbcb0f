import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { after, before, test } from 'node:test';
import { binary, mainWindow, openApp, startKlovDriver, xdotool } from '../lib/klov.mjs';

let driver;
before(async () => {
  driver = await startKlovDriver();
});
after(async () => {
  await driver?.stop();
});

test('the window opens titled "Klov", 1200 × 800, with the page and its theme', { timeout: 90_000 }, async (t) => {
  const app = await openApp(driver);
  t.after(() => app.close());

  const window = await mainWindow();
  assert.equal(await xdotool('getwindowname', window), 'Klov');
  assert.match(await xdotool('getwindowgeometry', window), /Geometry: 1200x800/);
  const { stdout: properties } = spawnSync('xprop', ['-id', window, 'WM_CLASS', '_NET_WM_ICON'], {
    encoding: 'utf8',
    timeout: 15_000,
  });
  assert.match(properties, /WM_CLASS\(STRING\) = "klov", "Klov"/);
  assert.match(properties, /Icon \(32 x 32\)/);

  assert.equal(await app.url(), 'klov://app/index.html');
  const page = await app.run(`return {
    title: document.title,
    background: getComputedStyle(document.body).backgroundColor,
    colour: getComputedStyle(document.body).color,
    text: document.querySelector('#app').innerText,
  }`);
  assert.deepEqual(page, {
    title: 'Klov',
    background: 'rgb(30, 34, 39)',
    colour: 'rgb(230, 230, 230)',
    // The sidebar without a workspace, the empty editor pane (its hidden field that takes the keys typed for a
    // note being made adds an empty line), and the bottom bar.
    text: '+\nOpen…\nNo workspace opened\nKlov\nOpen a folder from the sidebar and pick a file.\n\nTrash\n',
  });
});

test('the page files are served with their content types', { timeout: 90_000 }, async (t) => {
  const app = await openApp(driver);
  t.after(() => app.close());

  const served = await app.runAsync(`
    const done = arguments[arguments.length - 1];
    const paths = ['/index.html',
      ...[...document.querySelectorAll('script[src], link[rel=stylesheet]')].map((e) => new URL(e.src ?? e.href).pathname)];
    Promise.all(paths.map(async (path) => {
      const response = await fetch(path);
      return [path, response.status, response.headers.get('content-type')];
    })).then(done, (e) => done(String(e)));
  `);
  assert.deepEqual(
    served.map(([path, status, type]) => [path.replace(/index-[\w-]+\./, 'index-*.'), status, type]),
    [
      ['/index.html', 200, 'text/html'],
      ['/assets/index-*.js', 200, 'text/javascript'],
      ['/assets/index-*.css', 200, 'text/css'],
    ],
  );
  const missing = await app.runAsync(`
    const done = arguments[arguments.length - 1];
    fetch('/assets/nothing.js').then((r) => done('status ' + r.status), (e) => done('failed'));
  `);
  assert.equal(missing, 'failed');
});

test('start-up without a display fails with status 101 and its message', { timeout: 60_000 }, async () => {
  const env = { ...process.env, DISPLAY: '', WAYLAND_DISPLAY: '' };
  const result = spawnSync(binary, [], { env, encoding: 'utf8', timeout: 30_000 });
  assert.equal(result.status, 101);
  assert.match(result.stderr, /^error while running the application: cannot open the display$/m);
});
