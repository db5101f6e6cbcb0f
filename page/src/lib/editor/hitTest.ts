// The text position under the pointer, from the wrap model.

import type { Pos } from './buffer/Buffer';
import { posAtVisualRow } from './wrap';
import type { WrapCache } from './wrapCache';

/**
 * The position at a point given in content space: `y` from the top of the scrolled content, `x` from the
 * text area's left edge. A point above or below the text lands on the first or last row; one left of the
 * text (the gutter) on the row's first column.
 */
export function hitTest(cache: WrapCache, rowHeight: number, x: number, y: number): Pos {
  if (cache.totalVisualRows === 0) return { line: 0, col: 0 };
  const row = Math.min(Math.max(Math.floor(y / rowHeight), 0), cache.totalVisualRows - 1);
  return posAtVisualRow(row, Math.max(0, x), cache);
}
