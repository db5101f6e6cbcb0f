// The sidebar's day groups: notes by the local calendar day of their last change, newest first.

import type { Note } from './ipc';

export interface Group {
  key: string;
  label: string;
  count: number;
  entries: Note[];
}

const DAY_MS = 86_400_000;

/** The local date of a time as "year-MM-DD", in the web view's time zone. */
export function bucketKey(mtimeMs: number): string {
  const d = new Date(mtimeMs);
  const month = String(d.getMonth() + 1).padStart(2, '0');
  const day = String(d.getDate()).padStart(2, '0');
  return `${d.getFullYear()}-${month}-${day}`;
}

/**
 * "Today", "Yesterday" or the key itself. Yesterday is the day of now minus exactly 24 hours, not the
 * previous calendar date, so around a daylight-saving change it may name today or the day before yesterday.
 */
export function bucketLabel(key: string, now: number): string {
  return labelOf(key, bucketKey(now), bucketKey(now - DAY_MS));
}

function labelOf(key: string, today: string, yesterday: string): string {
  if (key === today) return 'Today';
  if (key === yesterday) return 'Yesterday';
  return key;
}

const newestFirst = (a: Note, b: Note) => b.mtimeMs - a.mtimeMs || a.id.localeCompare(b.id);

export function groupByLocalDay(notes: readonly Note[], now: number): Group[] {
  // The host lists notes in this order already: a pass that finds them in order spares the sort.
  const ordered = notes.every((note, i) => i === 0 || newestFirst(notes[i - 1], note) <= 0);
  const sorted = ordered ? notes : [...notes].sort(newestFirst);
  const groups = new Map<string, Group>();
  // Newest first, most notes share the day of the one before: the key's text is made once per day.
  const date = new Date(0);
  let day = NaN;
  let key = '';
  for (const note of sorted) {
    date.setTime(note.mtimeMs);
    const next = date.getFullYear() * 512 + date.getMonth() * 32 + date.getDate();
    if (next !== day) {
      day = next;
      key = bucketKey(note.mtimeMs);
    }
    let group = groups.get(key);
    if (!group) {
      group = { key, label: bucketLabel(key, now), count: 0, entries: [] };
      groups.set(key, group);
    }
    group.entries.push(note);
    group.count += 1;
  }
  return [...groups.values()];
}

/**
 * The groups of `list`, equal to `groupByLocalDay (list, now)`, given the groups `prevGroups` of the list
 * `prevList`. A live title changes one note record on every keystroke and nothing that places a note: when
 * each note of `list` has the id and modification time of the one at its index in `prevList`, the order and
 * the groups stay, and only the groups holding a changed record, or whose label changed with `now`, are
 * made anew. Anything else regroups in full, and so does the very same list, which may have been changed in
 * place.
 */
export function regroupByLocalDay(
  prevList: readonly Note[],
  prevGroups: readonly Group[],
  list: readonly Note[],
  now: number,
): Group[] {
  if (list === prevList || list.length !== prevList.length) return groupByLocalDay(list, now);
  const changed: Note[] = [];
  for (let i = 0; i < list.length; i++) {
    const next = list[i];
    const prev = prevList[i];
    if (next === prev) continue;
    if (next.id !== prev.id || next.mtimeMs !== prev.mtimeMs) return groupByLocalDay(list, now);
    changed.push(next);
  }
  const today = bucketKey(now);
  const yesterday = bucketKey(now - DAY_MS);
  const groups = prevGroups.map((group) => {
    const label = labelOf(group.key, today, yesterday);
    return label === group.label ? group : { ...group, label };
  });
  // Looked up, not searched for: a list listed anew changes every record, and a search per note would cost
  // the square of a day's notes (10,000 in one day: over half a second).
  const places = changed.length > 0 ? placesOf(prevGroups) : null;
  for (const note of changed) {
    const { group: g, entry } = places!.get(note.id)!;
    const group = groups[g];
    const entries = group.entries === prevGroups[g].entries ? [...group.entries] : group.entries;
    entries[entry] = note;
    groups[g] = { ...group, entries };
  }
  return groups;
}

/** Where each note sits in a grouping: the index of its group and its index among that group's entries. */
export type Places = Map<string, { group: number; entry: number }>;

export function placesOf(groups: readonly Group[]): Places {
  const places: Places = new Map();
  groups.forEach((g, group) => g.entries.forEach((note, entry) => places.set(note.id, { group, entry })));
  return places;
}

/**
 * The groups of a list in which only `note`'s record changed since `groups` were made, and not its place
 * (a live title): equal to a full grouping at `now`. Only its group, and those whose label changed with `now`,
 * are made anew; `places` are those of `groups` and stay those of the answer. Null when the note is not there.
 */
export function retitleInGroups(groups: readonly Group[], places: Places, note: Note, now: number): Group[] | null {
  const place = places.get(note.id);
  if (!place) return null;
  const today = bucketKey(now);
  const yesterday = bucketKey(now - DAY_MS);
  const next = groups.map((group) => {
    const label = labelOf(group.key, today, yesterday);
    return label === group.label ? group : { ...group, label };
  });
  const group = next[place.group];
  const entries = [...group.entries];
  entries[place.entry] = note;
  next[place.group] = { ...group, entries };
  return next;
}
