// What a live title costs the note list and its day groups on one key press, with 10,000 notes listed in one
// day, beside the same with one note listed. Run with `npx vitest bench --run`.

import { bench, describe } from 'vitest';
import type { Note } from '../ipc';
import { notes, setNoteTitle, sortedGroups } from './workspace';

const listOf = (count: number): Note[] =>
  Array.from({ length: count }, (_, i) => ({
    id: `n${i}`,
    title: `Note ${i}`,
    createdMs: 0,
    mtimeMs: Date.now() - i * 1000,
    size: 10,
  }));

// The sidebar's subscription: every notice regroups.
sortedGroups.subscribe(() => {});

/** Key presses retitling the note in the middle of a list of `count` notes, a letter typed and taken back. */
function keyPresses(count: number): () => void {
  const id = `n${count >> 1}`;
  let typed = false;
  return () => {
    typed = !typed;
    setNoteTitle(id, typed ? 'Note x' : 'Note');
  };
}

describe('one key press retitling a note', () => {
  bench('10,000 notes listed', keyPresses(10_000), { setup: () => notes.set(listOf(10_000)) });
  bench('reference: one note listed', keyPresses(1), { setup: () => notes.set(listOf(1)) });
});

describe('the same notes listed anew, as when the open workspace is opened again', () => {
  const relisted = (count: number) => {
    const list = listOf(count);
    return () => notes.set(list.map((note) => ({ ...note })));
  };
  bench('10,000 notes listed', relisted(10_000), { setup: () => notes.set(listOf(10_000)) });
  bench('reference: one note listed', relisted(1), { setup: () => notes.set(listOf(1)) });
});
