// The open workspace and its live notes. Every note-list operation notifies `notes`, even when nothing
// changed, and `sortedGroups` with it.
//
// A workspace may hold 100,000 notes, and a key typed on a note's first line retitles it: an operation on one
// note changes that note's record and its day group in place, and never walks, copies or sorts the list.

import type { Note } from '../client/ipc';
import { type Group, changeInGroups, groupByLocalDay } from '../rules/dateGrouping';
import { type Readable, type Writable, writable } from './observable';

export const workspacePath = writable<string | null>(null);

// The notes by id, in the order they came: a note replaced keeps its place, a new one goes last.
let byId = new Map<string, Note>();
// The list as last read, made from `byId` when read after a change.
let listed: Note[] | null = [];
const changes = writable(0);

function list(): Note[] {
  return (listed ??= [...byId.values()]);
}

function notify(): void {
  listed = null;
  changes.update((n) => n + 1);
}

let grouped: Group[] = [];
const groups = writable(grouped);

/**
 * The notes by local day of their last change, newest first: `groupByLocalDay` of `notes` with the time of
 * each notice as now. Labels do not follow the clock by themselves.
 */
export const sortedGroups: Readable<Group[]> = groups;

function regroup(next: Group[]): void {
  grouped = next;
  groups.set(next);
}

/** Sets the whole list, and groups it anew. */
function setAll(next: readonly Note[]): void {
  byId = new Map(next.map((note) => [note.id, note]));
  regroup(groupByLocalDay([...byId.values()], Date.now()));
  notify();
}

/**
 * The live notes, in the order they came. The list is made when read, so that an operation on one note costs
 * no pass over it: the sidebar reads `sortedGroups`, and the flows look notes up with `noteById`.
 */
export const notes: Writable<Note[]> = {
  subscribe: (run) => changes.subscribe(() => run(list())),
  set: setAll,
  update: (fn) => setAll(fn(list())),
};

export function noteById(id: string): Note | undefined {
  return byId.get(id);
}

/** Puts `after` in the place of `before` (either one null: a note added or removed), and notifies. */
function change(before: Note | null, after: Note | null): void {
  if (after !== null) byId.set(after.id, after);
  else if (before !== null) byId.delete(before.id);
  const now = Date.now();
  regroup(changeInGroups(grouped, before, after, now) ?? groupByLocalDay([...byId.values()], now));
  notify();
}

export function upsertNote(note: Note): void {
  change(byId.get(note.id) ?? null, note);
}

export function removeNote(id: string): void {
  change(byId.get(id) ?? null, null);
}

/** The live title, in memory only; the host's record keeps its own until the next save. */
export function setNoteTitle(id: string, title: string): void {
  const note = byId.get(id);
  change(note ?? null, note ? { ...note, title } : null);
}

/** After a save: title, modification time and size from the host's answer; `createdMs` is kept. */
export function touchNote(id: string, title: string, mtimeMs: number, size: number): void {
  const note = byId.get(id);
  change(note ?? null, note ? { ...note, title, mtimeMs, size } : null);
}
