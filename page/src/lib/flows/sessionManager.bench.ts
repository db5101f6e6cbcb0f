// What the autosave adds to one key press, on a 1 KB note and on a 16 MB note of 200,000 lines, beside the
// cost of joining the whole 16 MB text once, which a handler that compared whole texts would pay per key.
// Run with `npx vitest bench --run`.

import { afterAll, bench, describe, vi } from 'vitest';
import { type Backend, setBackend } from '../client/ipc';
import { RopeBuffer } from '../editor/buffer/RopeBuffer';
import { firstLineTitle } from '../rules/title';
import { openTabs } from '../stores/tabs';
import { notes } from '../stores/workspace';
import { attachBufferAutosave, detachBufferAutosave } from './sessionManager';

// The tab saves stay pending: the measure is the key press, not the saving that follows a pause.
vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
setBackend(new Proxy({} as Backend, { get: () => () => Promise.resolve(null) }));

const prose = 'The quick brown fox jumps over the lazy dog; then it naps in the warm sun. ';
const lineAt = (i: number) => `${prose.slice(0, 70)} #${String(i).padStart(7, '0')}`;
const textOf = (lines: number) => Array.from({ length: lines }, (_, i) => lineAt(i)).join('\n');

const small = textOf(12); // about 1 KB
const large = textOf(200_000); // about 16 MB

function openTab(id: string, text: string): RopeBuffer {
  const buffer = RopeBuffer.fromString(text, id, 0);
  notes.update((list) => [...list, { id, title: id, createdMs: 0, mtimeMs: 0, size: text.length }]);
  openTabs.update((list) => [...list, { id, title: id, mode: 'rope', mtimeMs: 0 }]);
  attachBufferAutosave(id, buffer, text);
  return buffer;
}

/** One key press in the middle of the note: a character typed, then taken back, so the note stays its size. */
function keyPresses(buffer: RopeBuffer): () => void {
  const line = Math.floor(buffer.lineCount / 2);
  let typed = false;
  return () => {
    if (typed) buffer.applyEdit({ kind: 'delete', from: { line, col: 40 }, to: { line, col: 41 } });
    else buffer.applyEdit({ kind: 'insert', at: { line, col: 40 }, text: 'x' });
    typed = !typed;
  };
}

describe('one key press in the middle of the note, with the autosave attached', () => {
  bench(`1 KB note (${small.length} units, 12 lines)`, keyPresses(openTab('small', small)));
  bench(`16 MB note (${(large.length / 1e6).toFixed(1)} M units, 200,000 lines)`, keyPresses(openTab('large', large)));

  const reference = RopeBuffer.fromString(large);
  bench(
    'reference: joining the 16 MB text once, comparing it and taking its title',
    () => {
      const text = reference.toString();
      if (text === large && firstLineTitle(text) === '') throw new Error('unreachable');
    },
    { time: 1000, iterations: 5 },
  );

  afterAll(() => {
    detachBufferAutosave('small');
    detachBufferAutosave('large');
  });
});
