import { describe, expect, it } from 'vitest';
import { RopeBuffer } from './buffer/RopeBuffer';
import type { Selection } from './selection';
import { computeSpans } from './selectionSpans';
import { TABSIZE } from './wrap';
import { createWrapCache, rebuildWrap } from './wrapCache';

// Cells of 1 px, so x is a count of cells.
function wrapped(text: string, width: number) {
  const cache = createWrapCache(RopeBuffer.fromString(text), width, { chWidth: 1, cjkWidth: 2, tabSize: TABSIZE });
  rebuildWrap(cache);
  return cache;
}

const sel = (al: number, ac: number, hl: number, hc: number): Selection => ({
  anchor: { line: al, col: ac },
  head: { line: hl, col: hc },
});

describe('computeSpans', () => {
  // Line 0 wraps into the rows "abcd ", "efgh ", "ijkl" (starts 0, 5, 10).
  const cache = wrapped('abcd efgh ijkl\nmnopqr', 5);

  it('from the first row of a three-row line to the middle of the next: a ribbon on each of the three rows', () => {
    expect(computeSpans(cache, sel(0, 2, 1, 3), 0, 10)).toEqual([
      { row: 0, x0: 2, x1: 6 },
      { row: 1, x0: 0, x1: 6 },
      { row: 2, x0: 0, x1: 5 },
      { row: 3, x0: 0, x1: 3 },
    ]);
  });

  it('a selection from the first column of a soft-wrapped row draws nothing on the row above', () => {
    expect(computeSpans(cache, sel(0, 5, 0, 7), 0, 10)).toEqual([{ row: 1, x0: 0, x1: 2 }]);
  });

  it('ends at a soft-wrap boundary without a ribbon on the row it ends', () => {
    expect(computeSpans(cache, sel(0, 7, 0, 10), 0, 10)).toEqual([{ row: 1, x0: 2, x1: 5 }]);
  });

  it('a whole empty line shows only the one-cell ribbon', () => {
    const empty = wrapped('ab\n\ncd', 10);
    expect(computeSpans(empty, sel(1, 0, 2, 0), 0, 10)).toEqual([{ row: 1, x0: 0, x1: 1 }]);
  });

  it('draws the rows of the window only, in either direction', () => {
    const long = wrapped(Array.from({ length: 100 }, () => 'xy').join('\n'), 10);
    const spans = computeSpans(long, sel(99, 2, 0, 0), 40, 43);
    expect(spans).toEqual([40, 41, 42].map((row) => ({ row, x0: 0, x1: 3 })));
    expect(computeSpans(long, sel(3, 1, 3, 1), 0, 10)).toEqual([]);
  });
});
