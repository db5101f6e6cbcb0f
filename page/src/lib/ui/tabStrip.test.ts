import { describe, expect, it } from 'vitest';
import type { OpenTab } from '../stores/tabs';
import { autoScrollDelta, computeDropIndex, dropMarkerX, moveTab, thumbGeometry } from './tabStrip';

const tab = (id: string): OpenTab => ({ id, title: id, mode: 'rope', mtimeMs: 0 });
const abc = ['A', 'B', 'C'].map(tab);
// Three tabs of 100 px from x = 10.
const rects = [0, 1, 2].map((i) => ({ left: 10 + 100 * i, width: 100 }));

function drop(dragged: string, x: number): string[] {
  return (moveTab(abc, dragged, computeDropIndex(x, rects)) ?? abc).map((t) => t.id);
}

describe('tab drag and drop', () => {
  it('finds the slot from the tabs’ middles', () => {
    expect([0, 59, 60, 159, 160, 259, 260, 999].map((x) => computeDropIndex(x, rects))).toEqual([
      0, 0, 1, 1, 2, 2, 3, 3,
    ]);
    expect(computeDropIndex(5, [])).toBe(0);
  });

  it.each([
    ['A onto the right half of C', 'A', 280, ['B', 'C', 'A']],
    ['C onto the left half of A', 'C', 20, ['C', 'A', 'B']],
    ['B onto the left half of C', 'B', 230, ['A', 'B', 'C']],
    ['B onto its own right half', 'B', 150, ['A', 'B', 'C']],
    ['A onto the left half of C', 'A', 230, ['B', 'A', 'C']],
  ])('%s', (_, dragged, x, order) => {
    expect(drop(dragged, x)).toEqual(order);
  });

  it('draws the marker over the left edge of the next tab, inside the last one at the end, none before the dragged tab', () => {
    // Dragging B (index 1): [slot, marker x].
    const cases: [number, number | null][] = [
      [0, 9],
      [1, null],
      [2, 209],
      [3, 307],
    ];
    for (const [slot, x] of cases) expect(dropMarkerX(slot, 1, rects), `slot ${slot}`).toBe(x);
    expect(dropMarkerX(0, -1, [])).toBeNull();
  });

  it('leaves the list alone when nothing moves or the tab is gone', () => {
    expect(moveTab(abc, 'B', 1)).toBeNull();
    expect(moveTab(abc, 'B', 2)).toBeNull();
    expect(moveTab(abc, 'Z', 0)).toBeNull();
  });
});

describe('edge auto-scroll', () => {
  it('scrolls faster the nearer the edge, and not from 60 px in or outside the strip', () => {
    // Strip from 100 to 500.
    const cases: [number, number][] = [
      [100, -8],
      [130, -4],
      [159, -8 / 60],
      [160, 0],
      [300, 0],
      [440, 0],
      [470, 4],
      [500, 8],
      [99, 0],
      [501, 0],
    ];
    for (const [x, delta] of cases) expect(autoScrollDelta(x, 100, 500), `x = ${x}`).toBeCloseTo(delta);
  });
});

describe('scroll thumb', () => {
  it('is shown only when the tabs overflow, never narrower than 20 px', () => {
    expect(thumbGeometry(0, 400, 401)).toBeNull();
    expect(thumbGeometry(100, 400, 800)).toEqual({ left: 50, width: 200 });
    expect(thumbGeometry(0, 100, 10_000)).toEqual({ left: 0, width: 20 });
  });
});
