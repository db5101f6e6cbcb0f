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
  if (key === bucketKey(now)) return 'Today';
  if (key === bucketKey(now - DAY_MS)) return 'Yesterday';
  return key;
}

export function groupByLocalDay(notes: readonly Note[], now: number): Group[] {
  const sorted = [...notes].sort((a, b) => b.mtimeMs - a.mtimeMs || a.id.localeCompare(b.id));
  const groups = new Map<string, Group>();
  for (const note of sorted) {
    const key = bucketKey(note.mtimeMs);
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
