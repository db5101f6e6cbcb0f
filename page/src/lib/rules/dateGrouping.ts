// The sidebar's day groups: notes by the local calendar day of their last change, newest first.

import type { Note } from '../client/ipc';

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

/** The groups with their labels as of `now`; a group whose label stays is the very same record. */
function relabelled(groups: readonly Group[], now: number): Group[] {
  const today = bucketKey(now);
  const yesterday = bucketKey(now - DAY_MS);
  return groups.map((group) => {
    const label = labelOf(group.key, today, yesterday);
    return label === group.label ? group : { ...group, label };
  });
}

/** The first of the indices 0 to `n` at which `comesBefore`, true for a leading run of them, is false. */
function firstNotBefore(n: number, comesBefore: (i: number) => boolean): number {
  let lo = 0;
  let hi = n;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (comesBefore(mid)) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** The index of the first group whose last entry does not come before `note`; the group count when none. */
const groupAt = (groups: readonly Group[], note: Note) =>
  firstNotBefore(groups.length, (i) => newestFirst(groups[i].entries[groups[i].entries.length - 1], note) < 0);

/** The index of the first entry that does not come before `note`. */
const entryAt = (entries: readonly Note[], note: Note) =>
  firstNotBefore(entries.length, (i) => newestFirst(entries[i], note) < 0);

/** A new record for a group whose entries changed in place: the view tells a changed group by its record. */
function changed(group: Group): Group {
  return { ...group, count: group.entries.length };
}

/**
 * The groups after one note changed, equal to `groupByLocalDay` of the list so changed, at `now`: `before` is
 * the very record `groups` hold for the note (null for a note added), `after` its new record (null for a note
 * removed). The note is found and placed by its time and id, in the entries of its day's group, which change
 * in place: a day may hold 100,000 notes, and a copy of them on every key typed on a title line would keep the
 * script's collector busy. `groups` are spent; in the answer, a group whose entries or label changed is a new
 * record, and every other one the same record. Null when `before` is not where its time puts it, or `after`
 * falls inside another day's group: the groups were not made by the days of this clock (its time zone
 * changed), and only a full grouping answers.
 */
export function changeInGroups(
  groups: readonly Group[],
  before: Note | null,
  after: Note | null,
  now: number,
): Group[] | null {
  const next = relabelled(groups, now);
  if (before !== null) {
    const g = groupAt(next, before);
    const entries = next[g]?.entries ?? [];
    const e = entryAt(entries, before);
    if (entries[e] !== before) return null;
    // A record that keeps its time keeps its place: a live title.
    if (after !== null && newestFirst(before, after) === 0) {
      entries[e] = after;
      next[g] = changed(next[g]);
      return next;
    }
    entries.splice(e, 1);
    if (entries.length === 0) next.splice(g, 1);
    else next[g] = changed(next[g]);
  }
  if (after !== null) {
    const key = bucketKey(after.mtimeMs);
    const g = groupAt(next, after);
    if (next[g]?.key === key) {
      next[g].entries.splice(entryAt(next[g].entries, after), 0, after);
      next[g] = changed(next[g]);
    } else if (next[g - 1]?.key === key) {
      // After every entry of the day before it in the list: its last.
      next[g - 1].entries.push(after);
      next[g - 1] = changed(next[g - 1]);
    } else if (g < next.length && entryAt(next[g].entries, after) > 0) {
      return null;
    } else {
      next.splice(g, 0, { key, label: bucketLabel(key, now), count: 1, entries: [after] });
    }
  }
  return next;
}
