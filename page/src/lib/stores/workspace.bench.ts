// What one note's change costs the note list and its day groups, with 10,000 and 100,000 notes listed in
// one day, beside the same with one note listed: a key press on a title line, a note made and a note
// trashed. Run with `npx vitest bench --run`.

import { bench, describe } from 'vitest';
import type { Note } from '../client/ipc';
import { notes, removeNote, setNoteTitle, sortedGroups, upsertNote } from './workspace';

const listOf = (count: number): Note[] =>
  Array.from({ length: count }, (_, i) => ({
    id: `n${i}`,
    title: `Note ${i}`,
    createdMs: 0,
    mtimeMs: Date.now() - i * 1000,
    size: 10,
  }));

// The sidebar's subscription.
sortedGroups.subscribe(() => {});

const SIZES: [string, number][] = [
  ['100,000 notes listed', 100_000],
  ['10,000 notes listed', 10_000],
  ['reference: one note listed', 1],
];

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
  for (const [label, count] of SIZES) bench(label, keyPresses(count), { setup: () => notes.set(listOf(count)) });
});

describe('a note made, as by Ctrl+N, and discarded again', () => {
  let made = 0;
  const makeAndDrop = () => {
    const id = `new${made++}`;
    upsertNote({ id, title: 'Untitled', createdMs: Date.now(), mtimeMs: Date.now(), size: 0 });
    removeNote(id);
  };
  for (const [label, count] of SIZES) bench(label, makeAndDrop, { setup: () => notes.set(listOf(count)) });
});

describe('the same notes listed anew, as when the open workspace is opened again', () => {
  const relisted = (count: number) => {
    const list = listOf(count);
    return () => notes.set(list.map((note) => ({ ...note })));
  };
  for (const [label, count] of SIZES.slice(1)) bench(label, relisted(count), { setup: () => notes.set(listOf(count)) });
});
