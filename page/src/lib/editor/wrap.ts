// Soft wrap and the arithmetic that places text, caret and pointer. Widths come from the cell model below,
// never from measuring laid-out text, so typing forces no layout.

import type { Buffer, Pos } from './buffer/Buffer';
import { ChunkedList } from './buffer/ChunkedList';
import { nextGrapheme } from './grapheme';

/** A tab advances to the next multiple of this many cells, counted from the start of its visual row. */
export const TABSIZE = 4;

export interface WrapMetrics {
  chWidth: number;
  cjkWidth: number;
  tabSize: number;
}

/**
 * Per buffer line, the columns at which its visual rows begin (first 0, strictly increasing), each line
 * weighing its number of rows: `sumBefore(line)` is the line's first visual row, `total` the row count.
 */
export type LineRows = ChunkedList<readonly number[]>;

export function lineRows(wrapStarts: readonly (readonly number[])[]): LineRows {
  return new ChunkedList(wrapStarts, (starts) => starts.length);
}

/** What the position mappings read: the text, its wrap geometry and the metrics it was wrapped with. */
export interface WrapView {
  buffer: Pick<Buffer, 'getLine'>;
  rows: LineRows;
  metrics: WrapMetrics;
}

// Double-width code units: Hangul leading jamo; CJK radicals, symbols and punctuation; kana, compatibility
// jamo and CJK compatibility; CJK ideographs and extension A; Yi; Hangul syllables; compatibility
// ideographs; vertical and compatibility forms; fullwidth forms and signs.
const FULLWIDTH: readonly (readonly [number, number])[] = [
  [0x1100, 0x115f],
  [0x2e80, 0x303e],
  [0x3041, 0x33ff],
  [0x3400, 0x4dbf],
  [0x4e00, 0x9fff],
  [0xa000, 0xa4cf],
  [0xac00, 0xd7a3],
  [0xf900, 0xfaff],
  [0xfe30, 0xfe4f],
  [0xff00, 0xff60],
  [0xffe0, 0xffe6],
];

export function isFullwidth(unit: number): boolean {
  if (unit < 0x1100) return false;
  for (const [from, to] of FULLWIDTH) if (unit >= from && unit <= to) return true;
  return false;
}

export function charPx(unit: number, m: WrapMetrics): number {
  return isFullwidth(unit) ? m.cjkWidth : m.chWidth;
}

/** Double width for a cluster of several units (pairs, emoji, flags, combining marks) or a fullwidth unit. */
export function graphemeCellPx(cluster: string, m: WrapMetrics): number {
  return cluster.length > 1 ? m.cjkWidth : charPx(cluster.charCodeAt(0), m);
}

const PLAIN_ASCII = /^[\x20-\x7e]*$/;

const nextTabStop = (x: number, tabPx: number) => (Math.floor(x / tabPx) + 1) * tabPx;

/**
 * The columns at which the line's visual rows begin when it is wrapped at `maxPx`. Breaks are taken after
 * a space or tab if the row has one, else next to a CJK-like cluster, else before the cluster that
 * overflows; within a kind the latest wins. A cluster is never split, the first cluster of a row never
 * moves (so an over-wide cluster gets a row of its own), and overflowing spaces and tabs stay at the end of
 * their row.
 */
export function computeWrapStarts(line: string, maxPx: number, m: WrapMetrics): number[] {
  const starts = [0];
  wrapRows(line, 0, maxPx, m, (start) => starts.push(start) > 0);
  return starts;
}

/**
 * The wrap from the row start `from` on, as if the line began there: each later row start is handed to
 * `push`, which answers whether to go on.
 */
function wrapRows(line: string, from: number, maxPx: number, m: WrapMetrics, push: (start: number) => boolean): void {
  if (maxPx <= 0) return;
  const tabPx = m.tabSize * m.chWidth;
  let rowStart = from;
  let x = 0; // width of the current row up to the current cluster
  let wsCol = -1; // -1: no whitespace break in this row
  let wsX = 0;
  let cjkCol = -1; // -1: no CJK break in this row
  let cjkX = 0;
  let prevWs = false;
  let prevCjk = false;
  for (let col = from, end = from; col < line.length; col = end) {
    end = nextGrapheme(line, col);
    const unit = line.charCodeAt(col);
    const single = end - col === 1;
    const isTab = single && unit === 0x09;
    const isWs = isTab || (single && unit === 0x20);
    const cjk = !single || isFullwidth(unit);
    const cw = isTab ? nextTabStop(x, tabPx) - x : cjk ? m.cjkWidth : m.chWidth;
    if (col > rowStart) {
      // The boundary before this cluster (col > rowStart, so there is a previous cluster).
      if (prevWs) {
        wsCol = col;
        wsX = x;
      } else if (prevCjk || cjk) {
        cjkCol = col;
        cjkX = x;
      }
    }
    if (x + cw > maxPx && x > 0) {
      if (isWs) {
        x += cw;
        wsCol = end;
        wsX = x;
      } else if (wsCol > rowStart) {
        rowStart = wsCol;
        x = x - wsX + cw;
        wsCol = cjkCol = -1;
        if (!push(rowStart)) return;
      } else if (cjkCol > rowStart) {
        rowStart = cjkCol;
        x = x - cjkX + cw;
        cjkCol = -1;
        if (!push(rowStart)) return;
      } else {
        rowStart = col;
        x = cw;
        wsCol = cjkCol = -1;
        if (!push(rowStart)) return;
      }
    } else {
      x += cw;
    }
    prevWs = isWs;
    prevCjk = cjk;
  }
}

/**
 * Whether the wrap of the row from `start` to `end` (the next row start, or the line's end) and of every row
 * after it is the wrap of the line's text from `start` on alone, whatever came before. A row's first
 * columns are laid out while the row before it is still filling, and the CJK breaks found among them then
 * are cleared with that row's break; wrapping from `start` afresh finds them. They decide nothing when the
 * row has no CJK-like cluster (each unit below U+0300 is a cluster of its own, one cell wide), or when the
 * row ends at a whitespace break, which wins over them either way, or when it is the last row. The next
 * row then starts alike both ways, with every break cleared.
 */
function wrapsAlone(line: string, start: number, end: number): boolean {
  if (end >= line.length) return true;
  const before = line.charCodeAt(end - 1);
  if (before === 0x20 || before === 0x09) return true;
  for (let i = start; i < end; i++) if (line.charCodeAt(i) >= 0x300) return false;
  return true;
}

/** The index of `value` in the rising `list`, or -1. */
function indexIn(list: readonly number[], value: number): number {
  let lo = 0;
  let hi = list.length - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (list[mid] === value) return mid;
    if (list[mid] < value) lo = mid + 1;
    else hi = mid - 1;
  }
  return -1;
}

/**
 * `computeWrapStarts(line, maxPx, m)` for a line that was `oldLength` long and wrapped at `oldStarts` with
 * the same width and metrics, and was then edited from column `head` on: its text before `head` and its end
 * after the edit are as they were. A long line edited in one place is so wrapped again only around the edit.
 * A row's break is decided by a cluster of the row after it, so the rows that end a row before the edit keep
 * their starts, and the wrap goes on afresh from the last of them whose row then wraps alone (or from the
 * line's start). Once it reaches
 * a row after the edit that starts and ends where an old row did, shifted by the edit's length, and wraps
 * alone, the old starts after it are taken, shifted.
 */
export function rewrapStarts(oldLength: number, oldStarts: readonly number[], line: string, head: number, maxPx: number, m: WrapMetrics): number[] {
  const delta = line.length - oldLength;
  const unchangedFrom = head + Math.max(0, delta);
  let k = Math.max(0, subRowAt(oldStarts, Math.max(0, head - 1)) - 1);
  // Text without spaces and with CJK-like clusters in every row (Chinese) has no row that wraps alone: after
  // a few rows the search gives up and the line is wrapped from its start.
  for (let tried = 0; k > 0; k--, tried++) {
    if (tried === 8) {
      k = 0;
      break;
    }
    let end = line.length;
    wrapRows(line, oldStarts[k], maxPx, m, (start) => ((end = start), false));
    if (wrapsAlone(line, oldStarts[k], end)) break;
  }
  const starts = oldStarts.slice(0, k + 1);
  let resumed = -1;
  wrapRows(line, starts[k], maxPx, m, (start) => {
    const prev = starts[starts.length - 1];
    starts.push(start);
    if (prev < unchangedFrom) return true;
    const i = indexIn(oldStarts, prev - delta);
    if (i < 0 || oldStarts[i + 1] !== start - delta || !wrapsAlone(line, prev, start)) return true;
    resumed = i + 2;
    return false;
  });
  if (resumed >= 0) for (let i = resumed; i < oldStarts.length; i++) starts.push(oldStarts[i] + delta);
  return starts;
}

/** The index of the row holding `col`: a column equal to a row's start belongs to that row. */
export function subRowAt(starts: readonly number[], col: number): number {
  let lo = 0;
  let hi = starts.length - 1;
  while (lo < hi) {
    const mid = Math.ceil((lo + hi) / 2);
    if (starts[mid] <= col) lo = mid;
    else hi = mid - 1;
  }
  return Math.max(lo, 0);
}

/** The buffer line holding a visual row; a row past the end gives the last line, no lines give 0. */
export function bufferLineAtVisualRow(rows: LineRows, row: number): number {
  return rows.indexAtSum(row);
}

/** The width of the cluster from `col` to `end` drawn at `x` (a tab reaches the next stop). */
function advance(text: string, col: number, end: number, x: number, m: WrapMetrics): number {
  if (text.charCodeAt(col) === 0x09) return nextTabStop(x, m.tabSize * m.chWidth) - x;
  return end - col > 1 ? m.cjkWidth : charPx(text.charCodeAt(col), m);
}

/** The x of `col` within a row's text: the widths of the clusters that start before it. */
export function visualPx(rowText: string, col: number, m: WrapMetrics): number {
  return rowPx(rowText, m)(col);
}

/**
 * `visualPx` of one row for columns asked in rising order (never a lower one): each call goes on from where
 * the one before stopped, so the many hits of a row cost one walk over it.
 */
export function rowPx(rowText: string, m: WrapMetrics): (col: number) => number {
  let c = 0;
  let x = 0;
  // Printable ASCII only: every unit a cluster of its own, one cell wide. The same sum, without looking for
  // the clusters' ends.
  const plain = PLAIN_ASCII.test(rowText);
  return (col) => {
    const limit = Math.min(col, rowText.length);
    if (plain) {
      for (; c < limit; c++) x += m.chWidth;
      return x;
    }
    for (let end = 0; c < limit; c = end) {
      end = nextGrapheme(rowText, c);
      x += advance(rowText, c, end, x, m);
    }
    return x;
  };
}

/** The column nearest to `px` within a row: a point lands on the nearer edge of the cluster under it. */
export function colFromPx(rowText: string, px: number, m: WrapMetrics): number {
  let x = 0;
  for (let c = 0, end = 0; c < rowText.length; c = end) {
    end = nextGrapheme(rowText, c);
    const cw = advance(rowText, c, end, x, m);
    if (px < x + cw) return px - x >= cw / 2 ? end : c;
    x += cw;
  }
  return rowText.length;
}

/** The row start and end (exclusive) of sub-row `sub` of a line. */
function rowBounds(starts: readonly number[], sub: number, lineLength: number): [number, number] {
  return [starts[sub], sub + 1 < starts.length ? starts[sub + 1] : lineLength];
}

/** The visual row of a position and its x within that row. */
export function caretVisual(line: number, col: number, view: WrapView): { yRow: number; xPx: number } {
  const starts = view.rows.get(line) ?? [0];
  const sub = subRowAt(starts, col);
  const text = view.buffer.getLine(line);
  const [from, to] = rowBounds(starts, sub, text.length);
  return {
    yRow: view.rows.sumBefore(line) + sub,
    xPx: visualPx(text.slice(from, Math.max(from, to)), col - from, view.metrics),
  };
}

/** The position on a visual row nearest to the x. */
export function posAtVisualRow(row: number, x: number, view: WrapView): Pos {
  const line = bufferLineAtVisualRow(view.rows, row);
  const starts = view.rows.get(line) ?? [0];
  const sub = Math.min(Math.max(row - view.rows.sumBefore(line), 0), starts.length - 1);
  const text = view.buffer.getLine(line);
  const [from, to] = rowBounds(starts, sub, text.length);
  return { line, col: from + colFromPx(text.slice(from, Math.max(from, to)), x, view.metrics) };
}

/** The x at the end of composition text drawn from `startX` (within the row). */
export function preeditEndX(startX: number, text: string, m: WrapMetrics): number {
  let x = startX;
  for (let c = 0, end = 0; c < text.length; c = end) {
    end = nextGrapheme(text, c);
    x += advance(text, c, end, x, m);
  }
  return x;
}
