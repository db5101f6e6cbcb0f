// The editor's wrap geometry for one buffer, kept current as the text changes: the row starts of every line,
// in chunks that also turn a line into its first visual row and back. An edit re-wraps only the lines it
// replaced; the whole text is wrapped again only when the width or the metrics change.
//
// The chunks hold one entry per line of a note that may have 200,000 lines, so they stay outside any
// reactive proxy; the editor bumps a version counter when they change.

import type { Buffer, BufferChange } from './buffer/Buffer';
import { type WrapMetrics, type WrapView, computeWrapStarts, lineRows, rewrapStarts } from './wrap';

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

/**
 * Whether a line fits on one row with a cell to spare, read unit by unit, for lines made only of printable
 * ASCII, Hangul syllables and CJK ideographs: each such unit is a cluster of its own (none joins a
 * neighbour) and none is a tab, so the line's width is the sum of its cells. Any other unit answers false.
 * The spare cell keeps the shortcut off lines that fill the row exactly, where the sum of fractional cell
 * widths decides.
 */
function fitsPlain(line: string, width: number, m: WrapMetrics): boolean {
  let px = m.chWidth;
  for (let i = 0; i < line.length; i++) {
    const unit = line.charCodeAt(i);
    if (unit >= 0x20 && unit <= 0x7e) px += m.chWidth;
    else if ((unit >= 0xac00 && unit <= 0xd7a3) || (unit >= 0x4e00 && unit <= 0x9fff)) px += m.cjkWidth;
    else return false;
  }
  return px <= width;
}

// A line at least this long is wrapped again only around an edit in it (`rewrapStarts`): a key typed into a
// line of 1 MB would otherwise wrap all of it, some 14 ms. Such a line's row starts remember its length.
const LONG_LINE = 4096;
const wrappedLength = new WeakMap<readonly number[], number>();

/** Starts of several rows remember a long line's length; answers them, or the shared one row. */
function kept(starts: number[], line: string): readonly number[] {
  if (starts.length === 1) return ONE_ROW;
  if (line.length >= LONG_LINE) wrappedLength.set(starts, line.length);
  return starts;
}

/**
 * `computeWrapStarts`, with a shortcut for the common line that fits and whose width is its cells (above):
 * it is one row. A full wrap at start-up spends most of its time on lines that are not ASCII otherwise.
 */
export function wrapLine(line: string, width: number, m: WrapMetrics): readonly number[] {
  if (fitsPlain(line, width, m)) return ONE_ROW;
  return kept(computeWrapStarts(line, width, m), line);
}

/** `wrapLine` for a line edited from `fromCol` on whose row starts were `old`: a long one around the edit. */
function wrapEditedLine(old: readonly number[], line: string, fromCol: number, width: number, m: WrapMetrics): readonly number[] {
  const oldLength = wrappedLength.get(old);
  if (oldLength === undefined || line.length < LONG_LINE) return wrapLine(line, width, m);
  return kept(rewrapStarts(oldLength, old, line, fromCol, width, m), line);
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
  const { fromLine, newLineCount, fromCol } = change;
  const oldLength = prev - (cache.buffer.lineCount - newLineCount);
  if (fromLine < 0 || oldLength < 0 || fromLine + oldLength > prev) {
    rebuildWrap(cache);
    return;
  }
  const { buffer, width, metrics } = cache;
  // An edit within one line (a typed key): that line is wrapped again around the edit.
  const edited = oldLength === 1 && newLineCount === 1 ? cache.rows.get(fromLine) : undefined;
  const fresh = new Array<readonly number[]>(newLineCount);
  for (let i = 0; i < newLineCount; i++) {
    const line = buffer.getLine(fromLine + i);
    fresh[i] = edited ? wrapEditedLine(edited, line, fromCol, width, metrics) : wrapLine(line, width, metrics);
  }
  cache.rows.replace(fromLine, oldLength, fresh);
  cache.totalVisualRows = cache.rows.total;
}
