import { describe, expect, it } from 'vitest';
import type { Group } from '../rules/dateGrouping';
import { LINE_HEIGHT, OVERSCAN, sidebarWindow } from './sidebarWindow';

const group = (key: string, count: number): Group => ({
  key,
  label: key,
  count,
  entries: Array.from({ length: count }, (_, i) => ({ id: `${key}${i}`, title: '', createdMs: 0, mtimeMs: 0, size: 0 })),
});

// Lines: a header, 100 rows (1..100); b header (101), 5 rows (102..106); c header (107), 1000 rows (108..1107).
const groups = [group('a', 100), group('b', 5), group('c', 1000)];
const H = LINE_HEIGHT;

/** The drawn lines as [key, header, from, to]. */
const shape = (collapsed: string[], scrollTop: number, viewHeight: number) => {
  const w = sidebarWindow(groups, new Set(collapsed), scrollTop, viewHeight);
  return { top: w.top / H, height: w.height / H, parts: w.parts.map((p) => [p.group.key, p.header, p.from, p.to]) };
};

describe('the drawn lines of the sidebar', () => {
  it.each([
    ['at the top: the first lines and the overscan below', [], 0, 10 * H, { top: 0, height: 1108, parts: [['a', true, 0, 19]] }],
    [
      'across three groups',
      [],
      95 * H,
      10 * H,
      { top: 95 - OVERSCAN, height: 1108, parts: [['a', false, 84, 100], ['b', true, 0, 5], ['c', true, 0, 7]] },
    ],
    ['deep in the last group', [], 600 * H, 10 * H, { top: 590, height: 1108, parts: [['c', false, 482, 512]] }],
    ['a scroll of part of a line', [], 600 * H + 5, 10 * H, { top: 590, height: 1108, parts: [['c', false, 482, 513]] }],
    [
      'with the first group collapsed',
      ['a'],
      0,
      10 * H,
      { top: 0, height: 1008, parts: [['a', true, 0, 0], ['b', true, 0, 5], ['c', true, 0, 12]] },
    ],
    ['no height yet: the overscan only', [], 0, 0, { top: 0, height: 1108, parts: [['a', true, 0, 9]] }],
    ['scrolled past the end', [], 2000 * H, 10 * H, { top: 1108, height: 1108, parts: [] }],
  ])('%s', (_, collapsed, scrollTop, viewHeight, expected) => {
    expect(shape(collapsed as string[], scrollTop, viewHeight)).toEqual(expected);
  });

  it('draws every line of a list shorter than the view, and nothing of an empty one', () => {
    expect(shape([], 0, 2000 * H).parts).toEqual([['a', true, 0, 100], ['b', true, 0, 5], ['c', true, 0, 1000]]);
    expect(sidebarWindow([], new Set(), 0, 500)).toEqual({ height: 0, top: 0, parts: [] });
  });
});
