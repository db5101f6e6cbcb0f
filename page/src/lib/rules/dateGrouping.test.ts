import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import type { Note } from '../client/ipc';
import { type Group, bucketKey, bucketLabel, changeInGroups, groupByLocalDay } from './dateGrouping';

// Local days depend on the time zone: these cases are written for New York, whose days around the
// daylight-saving changes last 23 and 25 hours.
beforeAll(() => {
  vi.stubEnv('TZ', 'America/New_York');
});
afterAll(() => {
  vi.unstubAllEnvs();
});

const HOUR = 3_600_000;
const note = (id: string, mtimeMs: number): Note => ({ id, title: id, createdMs: 0, mtimeMs, size: 0 });

describe('day grouping', () => {
  it('runs in the New York time zone', () => {
    // 2024-01-01T05:00Z is midnight in New York (UTC-5).
    expect(bucketKey(Date.UTC(2024, 0, 1, 5))).toBe('2024-01-01');
    expect(bucketKey(Date.UTC(2024, 0, 1, 4, 59))).toBe('2023-12-31');
  });

  it('labels yesterday by now minus exactly 24 hours', () => {
    // 3 Nov 2024 has 25 hours (clocks go back at 02:00 EDT). Its last hour starts at 23:00 EST = 04:00Z.
    const lastHourOf25 = Date.UTC(2024, 10, 4, 4, 30);
    expect(bucketKey(lastHourOf25)).toBe('2024-11-03');
    expect(bucketKey(lastHourOf25 - 24 * HOUR)).toBe('2024-11-03');
    expect(bucketLabel('2024-11-03', lastHourOf25)).toBe('Today');
    expect(bucketLabel('2024-11-02', lastHourOf25)).toBe('2024-11-02');

    // 10 Mar 2024 has 23 hours. The first hour after it: 00:30 EDT on 11 Mar = 04:30Z.
    const afterShortDay = Date.UTC(2024, 2, 11, 4, 30);
    expect(bucketKey(afterShortDay)).toBe('2024-03-11');
    expect(bucketLabel('2024-03-09', afterShortDay)).toBe('Yesterday');
    expect(bucketLabel('2024-03-10', afterShortDay)).toBe('2024-03-10');

    const plain = Date.UTC(2024, 5, 15, 16);
    expect(bucketLabel('2024-06-15', plain)).toBe('Today');
    expect(bucketLabel('2024-06-14', plain)).toBe('Yesterday');
  });

  it('sorts newest first, ties by id, and splits at local midnight', () => {
    const now = Date.UTC(2024, 5, 15, 16); // noon in New York
    const at2359 = Date.UTC(2024, 5, 15, 3, 59); // 23:59 on 14 June
    const at0001 = Date.UTC(2024, 5, 15, 4, 1); // 00:01 on 15 June
    const groups = groupByLocalDay(
      [note('b', at2359), note('c', at0001), note('a', at0001), note('old', Date.UTC(2024, 4, 1, 12))],
      now,
    );
    expect(groups.map((g) => [g.key, g.label, g.count, g.entries.map((e) => e.id)])).toEqual([
      ['2024-06-15', 'Today', 2, ['a', 'c']],
      ['2024-06-14', 'Yesterday', 1, ['b']],
      ['2024-05-01', '2024-05-01', 1, ['old']],
    ]);
  });

  it('parts days that share the day of the month or the month', () => {
    const noon = (y: number, m: number, d: number) => Date.UTC(y, m, d, 16);
    const list = [note('a', noon(2024, 5, 15)), note('b', noon(2024, 4, 15)), note('c', noon(2023, 4, 15))];
    expect(groupByLocalDay(list, noon(2024, 5, 15)).map((g) => [g.key, g.entries.map((e) => e.id)])).toEqual([
      ['2024-06-15', ['a']],
      ['2024-05-15', ['b']],
      ['2023-05-15', ['c']],
    ]);
  });

  // The host's order is taken as it comes only when it is the very order of the sort.
  it.each([
    ['in order', ['a', 'c', 'b', 'd']],
    ['with a tie out of order', ['c', 'a', 'b', 'd']],
    ['with the last two swapped', ['a', 'c', 'd', 'b']],
    ['reversed', ['d', 'b', 'c', 'a']],
  ])('orders a list given %s', (_, ids) => {
    const mtime: Record<string, number> = { a: 30, c: 30, b: 20, d: 10 };
    const groups = groupByLocalDay(
      ids.map((id) => note(id, mtime[id])),
      0,
    );
    expect(groups.flatMap((g) => g.entries.map((e) => e.id))).toEqual(['a', 'c', 'b', 'd']);
  });

  it('leaves the input list as it was', () => {
    const list = [note('a', 1), note('b', 2)];
    groupByLocalDay(list, 0);
    expect(list.map((n) => n.id)).toEqual(['a', 'b']);
  });
});

describe('one note changed in the groups', () => {
  // New York: midnight is 04:00Z in summer; 3 Nov 2024 lasts 25 hours (its last hour starts at 04:00Z on 4 Nov).
  const now = Date.UTC(2024, 5, 15, 16); // noon, 15 June
  const ten = Date.UTC(2024, 5, 15, 14);
  const base = [
    note('c', ten),
    note('a', ten),
    note('b', Date.UTC(2024, 5, 15, 3, 59)), // 23:59 on 14 June
    note('d', Date.UTC(2024, 5, 15, 4, 1)), // 00:01 on 15 June
    note('f', Date.UTC(2024, 5, 14, 16)),
    note('e', Date.UTC(2024, 4, 1, 12)),
    note('g', Date.UTC(2024, 10, 3, 5, 30)), // 01:30 EDT on 3 Nov
  ];
  const byId = (id: string) => base.find((n) => n.id === id)!;
  const moved = (id: string, mtimeMs: number) => ({ ...byId(id), title: `${id} saved`, mtimeMs });
  const applied = (list: Note[], before: Note | null, after: Note | null) =>
    before === null ? [...list, after!] : list.flatMap((n) => (n.id !== before.id ? [n] : after ? [after] : []));

  it.each<[string, string | null, Note | null, number?]>([
    ['a note made now', null, note('n', now)],
    ['a note added between two of one time, by id', null, note('ab', ten)],
    ['a note added before two of its time, by id', null, note('0', ten)],
    ['a note added after two of its time, by id', null, note('z', ten)],
    ['a note added at local midnight', null, note('m', Date.UTC(2024, 5, 15, 4))],
    ['a note added a minute before midnight', null, note('m', Date.UTC(2024, 5, 15, 3, 59, 30))],
    ['a note added on a day of its own between two days', null, note('m', Date.UTC(2024, 5, 1, 12))],
    ['a note added before every other', null, note('m', Date.UTC(2025, 0, 1))],
    ['a note added after every other, on a day of its own', null, note('m', Date.UTC(2020, 0, 1))],
    ['a note added after every other, on the last day', null, note('m', Date.UTC(2024, 10, 3, 4, 30))],
    ['a note in the 25th hour of a day', null, note('m', Date.UTC(2024, 10, 4, 4, 30))],
    ['a note just after the 25-hour day', null, note('m', Date.UTC(2024, 10, 4, 5, 30))],
    ['a note restored, into a day that had none left', null, note('r', Date.UTC(2024, 4, 2, 12))],
    ['a note saved, moved from another day to now', 'e', moved('e', now)],
    ['a note saved, moved to the top of its own day', 'd', moved('d', now)],
    ['one of two of one time saved', 'a', moved('a', now)],
    ['a note saved with an older time', 'a', moved('a', Date.UTC(2024, 5, 14, 3))],
    ['a note saved, leaving its day empty', 'g', moved('g', now)],
    ['a note trashed, the only one of its day', 'e', null],
    ['one of two of one time trashed', 'c', null],
    ['the newest note trashed', 'a', null],
    ['a title changed', 'f', { ...byId('f'), title: 'renamed' }],
    ['a title of one of two of one time changed', 'c', { ...byId('c'), title: 'renamed' }],
    ['a title changed after midnight, when the labels move', 'a', { ...byId('a'), title: 'late' }, now + 86_400_000],
    ['a note made after midnight', null, note('n', now + 86_400_000), now + 86_400_000],
  ])('%s: the groups of a full grouping', (_, id, after, at = now) => {
    const groups = groupByLocalDay(base, now);
    const before = id === null ? null : byId(id);
    expect(changeInGroups(groups, before, after, at)).toEqual(groupByLocalDay(applied(base, before, after), at));
  });

  it.each<[string, string | null, Note | null]>([
    ['a title changed', 'f', { ...byId('f'), title: 'renamed' }],
    ['a note added', null, note('ab', ten)],
    ['a note trashed', 'c', null],
    ['a note saved, moved to another day', 'e', moved('e', now)],
  ])('%s: a new record for each group changed, the same for every other', (_, id, after) => {
    const groups = groupByLocalDay(base, now);
    const ids = (g: Group) => g.entries.map((n) => n.id).join();
    const before = groups.map(ids);
    const next = changeInGroups(groups, id === null ? null : byId(id), after, now)!;
    for (const group of next) {
      const was = groups.find((g) => g.key === group.key);
      const same = was !== undefined && ids(group) === before[groups.indexOf(was)] && !group.entries.includes(after!);
      if (same) expect(group).toBe(was);
      else expect(group).not.toBe(was);
    }
  });

  it('follows a long run of changes as a full grouping does', () => {
    // Times from a few days around midnight and the 25-hour day, many of them equal.
    let seed = 7;
    const random = (n: number) => ((seed = (seed * 48271) % 2147483647) % n);
    const times = [now, ten, Date.UTC(2024, 5, 15, 4), Date.UTC(2024, 5, 15, 3, 59)];
    times.push(Date.UTC(2024, 10, 4, 4, 30), Date.UTC(2024, 10, 4, 5));
    let list: Note[] = [];
    let groups = groupByLocalDay(list, now);
    const trashed: Note[] = [];
    for (let step = 0; step < 400; step++) {
      const pick = list[random(Math.max(1, list.length))] ?? null;
      const kind = random(5);
      let before: Note | null = null;
      let after: Note | null = null;
      if (kind === 0 || pick === null) after = note(`n${random(50)}`, times[random(times.length)]);
      else if (kind === 1) [before, after] = [pick, { ...pick, mtimeMs: times[random(times.length)] }];
      else if (kind === 2) [before, after] = [pick, { ...pick, title: `t${step}` }];
      else if (kind === 3) trashed.push((before = pick));
      else after = trashed.pop() ?? note(`n${random(50)}`, times[random(times.length)]);
      // A note added under an id that is listed already replaces it, as an upsert does.
      if (before === null && after !== null) before = list.find((n) => n.id === after!.id) ?? null;
      const at = now + random(3) * 43_200_000;
      groups = changeInGroups(groups, before, after, at)!;
      list = applied(list, before, after);
      expect(groups, `step ${step}`).toEqual(groupByLocalDay(list, at));
    }
  });

  it('answers null for a note that is not where its time puts it', () => {
    const groups = groupByLocalDay(base, now);
    expect(changeInGroups(groups, note('zzz', ten), null, now)).toBeNull();
    expect(changeInGroups(groups, { ...byId('a'), mtimeMs: ten + 1 }, null, now)).toBeNull();
  });

  it('answers null for a note that falls inside a group of another day, as after a change of time zone', () => {
    const groups = groupByLocalDay(base, now).map((g) => (g.key === '2024-06-15' ? { ...g, key: '2024-06-16' } : g));
    expect(changeInGroups(groups, null, note('ab', ten), now)).toBeNull();
  });
});
