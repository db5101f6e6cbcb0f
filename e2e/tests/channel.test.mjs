import assert from 'node:assert/strict';
import { test } from 'node:test';
import { programForFile } from '../lib/klov.mjs';

let app;
programForFile((program) => ({ app } = program));

// Posts one raw message to a host handler from the page, as the page's shell module does.
function post(handler, message) {
  return app.runAsync(
    `const [handler, message, done] = arguments;
     window.webkit.messageHandlers[handler].postMessage(message).then(
       (value) => done({ value }),
       (error) => done({ error: error instanceof Error ? error.message : String(error) }));`,
    handler,
    message,
  );
}

const invoke = (cmd, args) => post('klov_invoke', { cmd, args: JSON.stringify(args) });

test('a command answers its value as JSON text', { timeout: 60_000 }, async () => {
  assert.deepEqual(await invoke('close_large_file', { path: '/nowhere' }), { value: 'null' });
});

test('an unknown command is rejected by name', { timeout: 60_000 }, async () => {
  assert.deepEqual(await invoke('nope', {}), { error: 'Command nope not found' });
  // Names match exactly: no case folding, no trimming.
  assert.deepEqual(await invoke('Close_large_file', {}), { error: 'Command Close_large_file not found' });
  assert.deepEqual(await invoke('close_large_file ', {}), { error: 'Command close_large_file  not found' });
  assert.match((await invoke('close_large_file\0', { path: 'x' })).error, /^Command close_large_file/);
});

test('an argument of the wrong type is rejected with the decoder text', { timeout: 60_000 }, async () => {
  const { error } = await invoke('close_large_file', { path: 1 });
  assert.match(error, /^invalid args `path` for command `close_large_file`: ./);
});

test('malformed messages are rejected and the channel keeps working', { timeout: 60_000 }, async () => {
  for (const message of [42, 'close_large_file', null, { cmd: 'close_large_file' }, { cmd: 7, args: '{}' }]) {
    const { error } = await post('klov_invoke', message);
    assert.match(error, /^malformed command message/, JSON.stringify(message));
  }
  assert.match(
    (await post('klov_invoke', { cmd: 'close_large_file', args: '{"path": ' })).error,
    /^invalid args for command `close_large_file`/,
  );
  assert.match((await post('klov_dialog', 42)).error, /^malformed dialog message/);
  // Nested deeper than any message goes: refused before the JSON library builds (and recursively frees) it.
  const deep = '['.repeat(100_000) + ']'.repeat(100_000);
  assert.match((await post('klov_dialog', deep)).error, /^malformed dialog message/);
  assert.match((await post('klov_dialog', '{"title": 3}')).error, /^invalid dialog option `title`/);
  assert.deepEqual(await invoke('close_large_file', { path: 'x' }), { value: 'null' });
});

test('the page cannot leave its origin', { timeout: 60_000 }, async () => {
  await app.run('window.__stayed = true');
  // A refused navigation never completes, so the driver gives up on it after its page-load timeout.
  await app.setTimeouts({ pageLoad: 3000 });
  for (const url of ['klov://elsewhere/index.html', 'data:text/html,<p>elsewhere</p>', 'about:blank'])
    await app.navigate(url).catch(() => {});
  await app.setTimeouts({ pageLoad: 30_000 });
  assert.equal(await app.url(), 'klov://app/index.html');
  assert.equal(await app.run('return window.__stayed'), true);
  assert.deepEqual(await invoke('close_large_file', { path: 'x' }), { value: 'null' });
});

test('a frame of another origin does not load', { timeout: 60_000 }, async () => {
  // A data: frame would have an origin of its own. Refused, it keeps its first, empty document of the app's
  // origin; loaded, its document would be out of the page's reach. A frame of the app's own origin, added
  // after it, shows when the decisions have been made.
  const frames = await app.runAsync(`
    const done = arguments[arguments.length - 1];
    const foreign = document.createElement('iframe');
    foreign.src = 'data:text/html,<p>elsewhere</p>';
    const own = document.createElement('iframe');
    own.src = '/index.html?framed';
    own.addEventListener('load', () =>
      done({ foreign: foreign.contentDocument?.URL ?? 'loaded elsewhere', own: own.contentDocument?.URL }));
    document.body.append(foreign, own);
  `);
  assert.deepEqual(frames, { foreign: 'about:blank', own: 'klov://app/index.html?framed' });
});
