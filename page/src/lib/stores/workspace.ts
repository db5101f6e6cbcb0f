// The open workspace and its live notes. Every note-list operation notifies `notes`, even when nothing
// changed, and so regroups the sidebar.

import { type Group, type Places, groupByLocalDay, placesOf, regroupByLocalDay, retitleInGroups } from '../dateGrouping';
import type { Note } from '../ipc';
import { derived, writable } from './observable';

export const workspacePath = writable<string | null>(null);

export const notes = writable<Note[]>([]);

let last: { list: readonly Note[]; groups: Group[]; places: Places | null } | null = null;

/** The latest notice when all it did was retitle one note (setNoteTitle): the lists before and after, and the new record. */
let retitled: { from: readonly Note[]; list: readonly Note[]; note: Note } | null = null;

/**
 * Recomputed with the time of each recomputation as now; labels do not follow the clock by themselves. A
 * notice that changed only titles keeps the order and the untouched groups, so a keystroke in an open note
 * neither re-sorts thousands of notes nor hands the sidebar new records for rows that did not change; a live
 * title, which says which note it changed, is put in place without a pass over the list.
 */
export const sortedGroups = derived(notes, (list) => {
  const now = Date.now();
  const change = retitled;
  retitled = null;
  if (last !== null && change?.list === list && change.from === last.list) {
    const places = (last.places ??= placesOf(last.groups));
    const groups = retitleInGroups(last.groups, places, change.note, now);
    if (groups) {
      last = { list, groups, places };
      return groups;
    }
  }
  const groups = last === null ? groupByLocalDay(list, now) : regroupByLocalDay(last.list, last.groups, list, now);
  last = { list, groups, places: null };
  return groups;
});

// Where each note sits in a list, made once per list and kept for the copies that only retitle a note.
const positions = new WeakMap<readonly Note[], Map<string, number>>();

function positionsIn(list: readonly Note[]): Map<string, number> {
  let map = positions.get(list);
  if (!map) {
    map = new Map(list.map((note, i) => [note.id, i]));
    positions.set(list, map);
  }
  return map;
}

export function upsertNote(note: Note): void {
  notes.update((list) => {
    const i = list.findIndex((n) => n.id === note.id);
    return i < 0 ? [...list, note] : list.map((n, j) => (j === i ? note : n));
  });
}

export function removeNote(id: string): void {
  notes.update((list) => list.filter((n) => n.id !== id));
}

/** The live title, in memory only; the host's record keeps its own until the next save. */
export function setNoteTitle(id: string, title: string): void {
  // Runs on every keystroke in an open note: a plain copy of the list, and no search of it.
  notes.update((list) => {
    const at = positionsIn(list);
    const i = at.get(id);
    if (i === undefined) return [...list];
    const next = list.slice();
    next[i] = { ...list[i], title };
    positions.set(next, at);
    retitled = { from: list, list: next, note: next[i] };
    return next;
  });
}

/** After a save: title, modification time and size from the host's answer; `createdMs` is kept. */
export function touchNote(id: string, title: string, mtimeMs: number, size: number): void {
  notes.update((list) => list.map((n) => (n.id === id ? { ...n, title, mtimeMs, size } : n)));
}
