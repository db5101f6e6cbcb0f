import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HOST_EVENT, invoke, listen } from './index';
import { open } from './dialog';

// A stand-in for the web view's message handlers: records what the page posts and answers as the host would.
type Answer = (message: unknown) => Promise<unknown>;
let posted: { handler: string; message: unknown }[];

function connect(answers: Record<string, Answer>) {
  const messageHandlers = Object.fromEntries(
    Object.entries(answers).map(([handler, answer]) => [
      handler,
      {
        postMessage(message: unknown) {
          posted.push({ handler, message });
          return answer(message);
        },
      },
    ]),
  );
  const target = new EventTarget();
  vi.stubGlobal('window', Object.assign(target, { webkit: { messageHandlers } }));
}

beforeEach(() => {
  posted = [];
});
afterEach(() => {
  vi.unstubAllGlobals();
});

describe('invoke', () => {
  it('sends the command with its arguments as JSON text and parses the answer', async () => {
    connect({ klov_invoke: async () => '{"id":"a","n":[1,2]}' });
    await expect(invoke('read_note', { id: 'a', extra: undefined })).resolves.toEqual({ id: 'a', n: [1, 2] });
    expect(posted).toEqual([{ handler: 'klov_invoke', message: { cmd: 'read_note', args: '{"id":"a"}' } }]);
  });

  it('rejects with the host error text as a string', async () => {
    // The web view hands the host's error message to the page as an Error.
    connect({ klov_invoke: async () => Promise.reject(new Error('Command nope not found')) });
    await expect(invoke('nope')).rejects.toBe('Command nope not found');
  });

  it('rejects arguments that cannot be written as JSON without posting', async () => {
    connect({ klov_invoke: async () => 'null' });
    await expect(invoke('write_note', { size: 1n })).rejects.toMatch(/^invalid args for command `write_note`: /);
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    await expect(invoke('write_note', cyclic)).rejects.toMatch(/^invalid args for command `write_note`: /);
    expect(posted).toEqual([]);
  });

  it('rejects when there is no host', async () => {
    vi.stubGlobal('window', new EventTarget());
    await expect(invoke('list_notes')).rejects.toBe('the shell is not connected');
  });
});

describe('invoke after commands sent by the document', () => {
  const args = (cmd: string, key: string) => JSON.stringify(cmd === 'open_workspace' ? { path: key } : { id: key });
  const early = (cmd: string, key: string) => ({ cmd, args: args(cmd, key), answer: Promise.resolve(`early ${key}`) });
  // The document opened "/w" and read note "a". Each call in order: the command and its path or id, and
  // whether it got the early answer (else it was posted).
  it.each([
    ['the same calls take them, once each', [['open_workspace', '/w', true], ['read_note', 'a', true], ['read_note', 'a', false], ['open_workspace', '/w', false]]],
    ['the read may come first', [['read_note', 'a', true], ['open_workspace', '/w', true]]],
    ['an open of another folder drops both', [['open_workspace', '/x', false], ['read_note', 'a', false], ['open_workspace', '/w', false]]],
    ['a read of another note drops both', [['open_workspace', '/w', true], ['read_note', 'b', false], ['read_note', 'a', false]]],
    ['a second open, of any folder, drops the read', [['open_workspace', '/w', true], ['open_workspace', '/x', false], ['open_workspace', '/w', false], ['read_note', 'a', false]]],
    ['another command leaves them', [['list_notes', '', false], ['open_workspace', '/w', true], ['read_note', 'a', true]]],
  ] as [string, [string, string, boolean][]][])('%s', async (_, calls) => {
    connect({ klov_invoke: async () => '"posted"' });
    Object.assign(window, { klovEarly: [early('open_workspace', '/w'), early('read_note', 'a')] });
    for (const [cmd, key, taken] of calls) {
      const answer = await invoke(cmd, cmd === 'list_notes' ? {} : JSON.parse(args(cmd, key)));
      expect(answer, `${cmd} ${key}`).toBe(taken ? `early ${key}` : 'posted');
    }
    expect(posted.length).toBe(calls.filter(([, , taken]) => !taken).length);
  });

  it('rejects with the error text of an early failure', async () => {
    connect({ klov_invoke: async () => '"posted"' });
    const failed = { cmd: 'open_workspace', args: args('open_workspace', '/w'), answer: Promise.reject(new Error('io: denied')) };
    Object.assign(window, { klovEarly: [failed] });
    await expect(invoke('open_workspace', { path: '/w' })).rejects.toBe('io: denied');
    expect(posted).toEqual([]);
  });
});

describe('listen', () => {
  it('delivers only its own event, until the subscription ends', async () => {
    connect({});
    const seen: unknown[] = [];
    const stop = await listen<string>('menu:action', (id) => seen.push(id));
    const send = (event: string, payload: unknown) =>
      window.dispatchEvent(new CustomEvent(HOST_EVENT, { detail: { event, payload } }));
    send('menu:action', 'file:save');
    send('fs:change', { kind: 'modify' });
    stop();
    send('menu:action', 'file:new-note');
    expect(seen).toEqual(['file:save']);
  });
});

describe('open', () => {
  it.each([
    ['a folder', '"/home/me/notes"', '/home/me/notes'],
    ['nothing when cancelled', 'null', null],
  ])('answers %s', async (_, reply, expected) => {
    connect({ klov_dialog: async () => reply });
    await expect(open({ directory: true, title: 'Open' })).resolves.toEqual(expected);
    expect(posted).toEqual([{ handler: 'klov_dialog', message: '{"directory":true,"title":"Open"}' }]);
  });
});
