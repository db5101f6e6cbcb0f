// The editor's wrap geometry for one buffer, kept current as the text changes: the row starts of every line
// and the prefix sums that turn a line into its first visual row. An edit re-wraps only the lines it
// replaced; the whole text is wrapped again only when the width or the metrics change.
//
// These arrays hold one entry per line of a note that may have 200,000 lines, so they stay plain arrays
// outside any reactive proxy; the editor bumps a version counter when they change.

import type { Buffer, BufferChange } from './buffer/Buffer';
import { type WrapMetrics, type WrapView, computeWrapStarts } from './wrap';

export interface WrapCache extends WrapView {
  buffer: Pick<Buffer, 'getLine' | 'lineCount'>;
  /** The wrap width in pixels. */
  width: number;
  /** The last entry of `lineYOffset`. */
  totalVisualRows: number;
}

// The row starts of every line that fits on one row. Shared, and never mutated by anyone: most lines of a
// note fit, and one array for all of them keeps a full wrap from allocating per line.
const ONE_ROW: number[] = [0];

// Printable ASCII only: every unit is a cluster of its own, one cell wide, and breaks nothing.
const PLAIN_ASCII = /^[\x20-\x7e]*$/;

/**
 * `computeWrapStarts`, with a shortcut for the common line of printable ASCII that fits: its width is its
 * length in cells, so it is one row. The margin of one cell keeps the shortcut off lines that fill the row
 * exactly, where the sum of fractional cell widths decides.
 */
export function wrapLine(line: string, width: number, m: WrapMetrics): number[] {
  if ((line.length + 1) * m.chWidth <= width && PLAIN_ASCII.test(line)) return ONE_ROW;
  const starts = computeWrapStarts(line, width, m);
  return starts.length === 1 ? ONE_ROW : starts;
}

export function createWrapCache(buffer: WrapCache['buffer'], width: number, metrics: WrapMetrics): WrapCache {
  return { buffer, width, metrics, wrapStarts: [], lineYOffset: [0], totalVisualRows: 0 };
}

/** Wraps every line again and recomputes the prefix sums from line 0. */
export function rebuildWrap(cache: WrapCache): void {
  const { buffer, width, metrics } = cache;
  const count = buffer.lineCount;
  const starts = new Array<number[]>(count);
  for (let i = 0; i < count; i++) starts[i] = wrapLine(buffer.getLine(i), width, metrics);
  cache.wrapStarts = starts;
  rebuildLineYOffsetFrom(cache, 0);
}

/**
 * Recomputes the prefix sums from line `from` on; the entries before it keep their values, also when the
 * number of lines has just changed (the array grows or shrinks at its end).
 */
export function rebuildLineYOffsetFrom(cache: WrapCache, from: number): void {
  const starts = cache.wrapStarts;
  const offsets = cache.lineYOffset;
  const count = starts.length;
  // Grown by push, not through `length`: an array lengthened that way has holes, and the engine then keeps
  // it in a slow (dictionary) form.
  if (offsets.length > count + 1) offsets.length = count + 1;
  while (offsets.length < count + 1) offsets.push(0);
  offsets[0] = 0;
  let row = offsets[from];
  for (let i = from; i < count; i++) {
    row += starts[i].length;
    offsets[i + 1] = row;
  }
  cache.totalVisualRows = row;
}

/**
 * Brings the cache up to date after a change notice of its buffer: the lines that replaced the old range
 * are wrapped and put in its place. The old range's length comes from the change in the line count, not
 * from `toLine`; a notice that does not fit the cache (and "ready") wraps everything.
 */
export function applyBufferChange(cache: WrapCache, change: BufferChange): void {
  const prev = cache.wrapStarts.length;
  if (change.kind === 'ready' || prev === 0) {
    rebuildWrap(cache);
    return;
  }
  const { fromLine, newLineCount } = change;
  const oldLength = prev - (cache.buffer.lineCount - newLineCount);
  if (fromLine < 0 || oldLength < 0 || fromLine + oldLength > prev) {
    rebuildWrap(cache);
    return;
  }
  const { buffer, width, metrics } = cache;
  const fresh = new Array<number[]>(newLineCount);
  for (let i = 0; i < newLineCount; i++) fresh[i] = wrapLine(buffer.getLine(fromLine + i), width, metrics);
  replaceLineRows(cache, fromLine, oldLength, fresh);
}

/**
 * Puts the row starts of `fresh` in place of `oldLength` lines from `from` and brings the prefix sums up to
 * date. The result is what `rebuildLineYOffsetFrom(from)` gives, but the lines after the range are not
 * walked again: their entries only move by the change in lines and shift by the change in rows, and a typed
 * character (same lines, same rows) leaves them alone. In a 200,000-line note this is the difference
 * between a few microseconds and a walk over every later line's row starts on each key.
 */
function replaceLineRows(cache: WrapCache, from: number, oldLength: number, fresh: number[][]): void {
  const offsets = cache.lineYOffset;
  // Entry from + 1 + i is the row after line from + i.
  const ends = new Array<number>(fresh.length);
  let row = offsets[from];
  for (let i = 0; i < fresh.length; i++) {
    row += fresh[i].length;
    ends[i] = row;
  }
  const shift = row - offsets[from + oldLength];
  if (fresh.length === oldLength) {
    for (let i = 0; i < fresh.length; i++) {
      cache.wrapStarts[from + i] = fresh[i];
      offsets[from + 1 + i] = ends[i];
    }
  } else {
    splice(cache.wrapStarts, from, oldLength, fresh);
    splice(offsets, from + 1, oldLength, ends);
  }
  if (shift !== 0) {
    for (let i = from + 1 + fresh.length; i < offsets.length; i++) offsets[i] += shift;
  }
  cache.totalVisualRows = offsets[offsets.length - 1];
}

/** More items than this are not spread into one splice call (the engine's argument limit). */
const SPLICE_ARGS_MAX = 10_000;

function splice<T>(items: T[], from: number, remove: number, insert: T[]): void {
  if (insert.length <= SPLICE_ARGS_MAX) {
    items.splice(from, remove, ...insert);
    return;
  }
  const tail = items.splice(from + remove);
  items.length = from;
  for (const item of insert) items.push(item);
  for (const item of tail) items.push(item);
}
