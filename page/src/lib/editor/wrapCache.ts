// The editor's wrap geometry for one buffer, kept current as the text changes: the row starts of every line,
// in chunks that also turn a line into its first visual row and back. An edit re-wraps only the lines it
// replaced; the whole text is wrapped again only when the width or the metrics change.
//
// The chunks hold one entry per line of a note that may have 200,000 lines, so they stay outside any
// reactive proxy; the editor bumps a version counter when they change.

import type { Buffer, BufferChange } from './buffer/Buffer';
import { type WrapMetrics, type WrapView, computeWrapStarts, lineRows } from './wrap';

export interface WrapCache extends WrapView {
  buffer: Pick<Buffer, 'getLine' | 'lineCount'>;
  /** The wrap width in pixels. */
  width: number;
  /** The number of visual rows: `rows.total`. */
  totalVisualRows: number;
}

// The row starts of every line that fits on one row. Shared, and never mutated by anyone: most lines of a
// note fit, and one array for all of them keeps a full wrap from allocating per line.
const ONE_ROW: readonly number[] = [0];

// Printable ASCII only: every unit is a cluster of its own, one cell wide, and breaks nothing.
const PLAIN_ASCII = /^[\x20-\x7e]*$/;

/**
 * `computeWrapStarts`, with a shortcut for the common line of printable ASCII that fits: its width is its
 * length in cells, so it is one row. The margin of one cell keeps the shortcut off lines that fill the row
 * exactly, where the sum of fractional cell widths decides.
 */
export function wrapLine(line: string, width: number, m: WrapMetrics): readonly number[] {
  if ((line.length + 1) * m.chWidth <= width && PLAIN_ASCII.test(line)) return ONE_ROW;
  const starts = computeWrapStarts(line, width, m);
  return starts.length === 1 ? ONE_ROW : starts;
}

export function createWrapCache(buffer: WrapCache['buffer'], width: number, metrics: WrapMetrics): WrapCache {
  return { buffer, width, metrics, rows: lineRows([]), totalVisualRows: 0 };
}

/** Wraps every line again. */
export function rebuildWrap(cache: WrapCache): void {
  const { buffer, width, metrics } = cache;
  const count = buffer.lineCount;
  const starts = new Array<readonly number[]>(count);
  for (let i = 0; i < count; i++) starts[i] = wrapLine(buffer.getLine(i), width, metrics);
  cache.rows = lineRows(starts);
  cache.totalVisualRows = cache.rows.total;
}

/**
 * Brings the cache up to date after a change notice of its buffer: the lines that replaced the old range
 * are wrapped and put in its place; the lines after it are not visited. The old range's length comes from
 * the change in the line count, not from `toLine`; a notice that does not fit the cache (and "ready") wraps
 * everything.
 */
export function applyBufferChange(cache: WrapCache, change: BufferChange): void {
  const prev = cache.rows.length;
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
  const fresh = new Array<readonly number[]>(newLineCount);
  for (let i = 0; i < newLineCount; i++) fresh[i] = wrapLine(buffer.getLine(fromLine + i), width, metrics);
  cache.rows.replace(fromLine, oldLength, fresh);
  cache.totalVisualRows = cache.rows.total;
}
