// The open workspace and its live notes. Every note-list operation notifies `notes`, even when nothing
// changed, and so regroups the sidebar.

import { type Group, groupByLocalDay, regroupByLocalDay } from '../dateGrouping';
import type { Note } from '../ipc';
import { derived, writable } from './observable';

export const workspacePath = writable<string | null>(null);

export const notes = writable<Note[]>([]);

let last: { list: readonly Note[]; groups: Group[] } | null = null;

/**
 * Recomputed with the time of each recomputation as now; labels do not follow the clock by themselves. A
 * notice that changed only titles keeps the order and the untouched groups, so a keystroke in an open note
 * neither re-sorts thousands of notes nor hands the sidebar new records for rows that did not change.
 */
export const sortedGroups = derived(notes, (list) => {
  const now = Date.now();
  const groups = last === null ? groupByLocalDay(list, now) : regroupByLocalDay(last.list, last.groups, list, now);
  last = { list, groups };
  return groups;
});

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
  // Runs on every keystroke in an open note: a plain copy of the list, not a call per note.
  notes.update((list) => {
    const i = list.findIndex((n) => n.id === id);
    if (i < 0) return [...list];
    const next = list.slice();
    next[i] = { ...list[i], title };
    return next;
  });
}

/** After a save: title, modification time and size from the host's answer; `createdMs` is kept. */
export function touchNote(id: string, title: string, mtimeMs: number, size: number): void {
  notes.update((list) => list.map((n) => (n.id === id ? { ...n, title, mtimeMs, size } : n)));
}
