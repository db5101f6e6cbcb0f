import { describe, expect, it } from 'vitest';
import { RopeBuffer } from './buffer/RopeBuffer';
import { hitTest } from './hitTest';
import { verticalMoveTarget } from './verticalMove';
import { TABSIZE } from './wrap';
import { createWrapCache, rebuildWrap } from './wrapCache';

// Cells 10 px wide, rows 20 px high.
function wrapped(text: string, widthCells: number) {
  const cache = createWrapCache(RopeBuffer.fromString(text), widthCells * 10, { chWidth: 10, cjkWidth: 20, tabSize: TABSIZE });
  rebuildWrap(cache);
  return cache;
}

describe('hitTest', () => {
  // Line 0 wraps into "abcd " and "efgh".
  const cache = wrapped('abcd efgh\nxy', 5);

  it.each<[string, number, number, { line: number; col: number }]>([
    ['a point in a cell lands on its nearer edge', 14, 5, { line: 0, col: 1 }],
    ['past the end of a soft-wrapped row: its end column', 200, 5, { line: 0, col: 5 }],
    ['the second row of a line', 4, 25, { line: 0, col: 5 }],
    ['below the last row: the last row', 15, 500, { line: 1, col: 2 }],
    ['above the text: the first row', 15, -40, { line: 0, col: 2 }],
    ['left of the text (the gutter): the first column', -30, 45, { line: 1, col: 0 }],
  ])('%s', (_name, x, y, pos) => {
    expect(hitTest(cache, 20, x, y)).toEqual(pos);
  });

  it('gives (0, 0) without visual rows', () => {
    const empty = createWrapCache(RopeBuffer.fromString('abc'), 100, cache.metrics);
    expect(hitTest(empty, 20, 50, 50)).toEqual({ line: 0, col: 0 });
  });
});

describe('verticalMoveTarget', () => {
  it('comes back to its column across a shorter line, and keeps the x for the next move', () => {
    const cache = wrapped(`${'a'.repeat(30)}\n\n${'b'.repeat(30)}`, 80);
    const down = verticalMoveTarget(cache, { line: 0, col: 20 }, 1, null);
    expect(down).toEqual({ pos: { line: 1, col: 0 }, stickyX: 200 });
    expect(verticalMoveTarget(cache, down.pos, 1, down.stickyX).pos).toEqual({ line: 2, col: 20 });
  });

  it('moves by visual rows, not buffer lines', () => {
    const cache = wrapped('abcd efgh ijkl', 5);
    expect(verticalMoveTarget(cache, { line: 0, col: 2 }, 1, null).pos).toEqual({ line: 0, col: 7 });
    expect(verticalMoveTarget(cache, { line: 0, col: 2 }, 2, null).pos).toEqual({ line: 0, col: 12 });
  });

  it('goes to (0, 0) above the first row and to the end of the text past the last', () => {
    const cache = wrapped('abc\ndef', 80);
    expect(verticalMoveTarget(cache, { line: 0, col: 2 }, -1, null).pos).toEqual({ line: 0, col: 0 });
    expect(verticalMoveTarget(cache, { line: 1, col: 1 }, 1, null).pos).toEqual({ line: 1, col: 3 });
    expect(verticalMoveTarget(cache, { line: 0, col: 1 }, 18, null).pos).toEqual({ line: 1, col: 3 });
  });
});
