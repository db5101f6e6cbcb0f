import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { bucketKey, bucketLabel, groupByLocalDay, placesOf, regroupByLocalDay, retitleInGroups } from './dateGrouping';
import type { Note } from './ipc';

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

describe('regrouping after a notice', () => {
  const now = Date.UTC(2024, 5, 15, 16);
  const today = Date.UTC(2024, 5, 15, 14);
  const yesterday = Date.UTC(2024, 5, 14, 14);
  const old = Date.UTC(2024, 4, 1, 12);
  const base = [note('a', today), note('b', yesterday), note('c', today), note('d', old), note('e', yesterday)];
  const retitled = (list: Note[], id: string, title: string) => list.map((n) => (n.id === id ? { ...n, title } : n));

  it.each([
    ['a title changed', retitled(base, 'b', 'renamed'), now],
    ['two titles changed in one group', retitled(retitled(base, 'b', 'x'), 'e', 'y'), now],
    ['nothing changed, in a new list', [...base], now],
    ['a note saved, so moved', base.map((n) => (n.id === 'd' ? { ...n, title: 'new', mtimeMs: now } : n)), now],
    ['a note added', [...base, note('f', old)], now],
    ['a note removed', base.slice(1), now],
    ['the same notes in another order', [...base].reverse(), now],
    ['a title changed after midnight', retitled(base, 'a', 'late'), now + 86_400_000],
  ])('%s: the groups of a full grouping', (_, list, at) => {
    const prevGroups = groupByLocalDay(base, now);
    expect(regroupByLocalDay(base, prevGroups, list, at)).toEqual(groupByLocalDay(list, at));
  });

  it('keeps the records of groups without a changed note, and the previous groups as they were', () => {
    const prevGroups = groupByLocalDay(base, now);
    const before = structuredClone(prevGroups);
    const list = retitled(base, 'b', 'renamed');
    const groups = regroupByLocalDay(base, prevGroups, list, now);
    expect(groups[0]).toBe(prevGroups[0]);
    expect(groups[2]).toBe(prevGroups[2]);
    expect(groups[1]).not.toBe(prevGroups[1]);
    expect(groups[1].entries.map((n) => n.title)).toEqual(['renamed', 'e']);
    expect(groups[1].entries[1]).toBe(prevGroups[1].entries[1]);
    expect(prevGroups).toEqual(before);
  });

  it('regroups a list changed in place', () => {
    const list = [...base];
    const prevGroups = groupByLocalDay(list, now);
    list.push(note('f', old));
    expect(regroupByLocalDay(list, prevGroups, list, now)).toEqual(groupByLocalDay(list, now));
  });
});

describe('a live title put in place', () => {
  const now = Date.UTC(2024, 5, 15, 16);
  const today = Date.UTC(2024, 5, 15, 14);
  const yesterday = Date.UTC(2024, 5, 14, 14);
  const old = Date.UTC(2024, 4, 1, 12);
  // Not in order, as a list with a note added at its end is.
  const base = [note('a', today), note('b', yesterday), note('c', today), note('d', old), note('e', yesterday), note('f', today + 1)];

  it.each([
    ['the newest note', 'f', now],
    ['a note in the middle of its day', 'e', now],
    ['the only note of its day', 'd', now],
    ['a note after midnight, when the labels move', 'a', now + 86_400_000],
  ])('%s: the groups of a full grouping, the others kept', (_, id, at) => {
    const groups = groupByLocalDay(base, now);
    const before = structuredClone(groups);
    const record = { ...base.find((n) => n.id === id)!, title: 'renamed' };
    const list = base.map((n) => (n.id === id ? record : n));
    const next = retitleInGroups(groups, placesOf(groups), record, at)!;
    expect(next).toEqual(groupByLocalDay(list, at));
    expect(groups).toEqual(before);
    next.forEach((group, i) => {
      if (!group.entries.includes(record) && group.label === groups[i].label) expect(group).toBe(groups[i]);
    });
  });

  it('answers null for a note that is not grouped', () => {
    const groups = groupByLocalDay(base, now);
    expect(retitleInGroups(groups, placesOf(groups), note('zzz', today), now)).toBeNull();
  });
});
