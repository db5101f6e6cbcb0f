// Up, Down, PageUp and PageDown move by visual rows, aiming at a remembered x so that a walk across
// shorter lines comes back to its column.

import type { Pos } from './buffer/Buffer';
import { caretVisual, posAtVisualRow } from './wrap';
import type { WrapCache } from './wrapCache';

/**
 * The position `rows` visual rows from `head` (negative: up), aiming at `stickyX` or, when there is none,
 * at the head's own x, which the caller keeps for the next move. Above the first row is (0, 0); at or past
 * the last, the end of the text.
 */
export function verticalMoveTarget(
  cache: WrapCache,
  head: Pos,
  rows: number,
  stickyX: number | null,
): { pos: Pos; stickyX: number } {
  const from = caretVisual(head.line, head.col, cache);
  const x = stickyX ?? from.xPx;
  const target = from.yRow + rows;
  if (target < 0) return { pos: { line: 0, col: 0 }, stickyX: x };
  if (target >= cache.totalVisualRows) {
    const line = cache.buffer.lineCount - 1;
    return { pos: { line, col: cache.buffer.getLine(line).length }, stickyX: x };
  }
  return { pos: posAtVisualRow(target, x, cache), stickyX: x };
}
