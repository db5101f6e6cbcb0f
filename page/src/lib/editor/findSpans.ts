// The rectangles of find hits on visual rows: for the mounted rows, kept from one window to the next, and
// for the rows of one hit, which the editor scrolls into view.

import type { FindMatch } from './findScan';
import type { VisibleLine } from './mountedWindow';
import { NearSearch, firstOnOrAfterLine } from './nearSearch';
import { type WrapMetrics, type WrapView, rowPx, subRowAt } from './wrap';

/** A hit's piece on one visual row: from x0 to x1 pixels from the row's start. */
export interface FindSpan {
  row: number;
  x0: number;
  x1: number;
}

/** A mounted visual row as the rectangles need it: its line, its place, its first column and its text. */
export type SpanRow = Pick<VisibleLine, 'line' | 'yRow' | 'startCol' | 'text'>;

/** A mounted visual row as `FindSpanMemo` needs it: with its whole line's text as well. */
export type LineSpanRow = SpanRow & Pick<VisibleLine, 'lineText'>;

/**
 * The rectangles of the given hits (in text order) on the mounted rows (in row order, as the window holds
 * them): one per row that a hit touches, so a hit that a soft wrap cuts gets one on each row. Only the hits
 * on the rows' lines are visited (found with `search`), and each row they lie on is measured in one walk from its start; the rows
 * carry their text, so no line is looked up.
 */
export function computeFindSpans(
  hits: readonly FindMatch[],
  rows: readonly SpanRow[],
  metrics: WrapMetrics,
  search: NearSearch,
): FindSpan[] {
  const spans: FindSpan[] = [];
  if (rows.length === 0 || hits.length === 0) return spans;
  const lastLine = rows[rows.length - 1].line;
  // The first row of the line in hand, and the x of a column on each of its rows, by row.
  let first = 0;
  let walkedLine = -1;
  let walkers: ((col: number) => number)[] = [];
  for (let i = firstOnOrAfterLine(search, hits, rows[0].line); i < hits.length; i++) {
    const hit = hits[i];
    const line = hit.line;
    if (line > lastLine) break;
    if (line !== walkedLine) {
      walkedLine = line;
      walkers = [];
      while (first < rows.length && rows[first].line < line) first++;
    }
    addHitSpans(spans, hit.startCol, hit.endCol, line, rows, first, walkers, metrics);
  }
  return spans;
}

/** The rectangles of one mounted row: each one's x0 and x1 in turn. */
export interface RowHits {
  readonly row: number;
  readonly xs: readonly number[];
}

/** A row of the last window and its rectangles. */
interface RowLook {
  row: LineSpanRow;
  xs: readonly number[];
}

/** Whether two rows show the same columns of equal line texts. */
const sameCut = (a: LineSpanRow, b: LineSpanRow) =>
  a.startCol === b.startCol && a.text.length === b.text.length && a.lineText === b.lineText;

/**
 * The rectangles that `computeFindSpans` gives, by row, kept from one window to the next: a row cut from the
 * same line text at the same columns as a row of the last window has the same rectangles, at its own place,
 * and is not measured again. Enter near the top of a note moves every row below it by one place without
 * changing their lines, so a row is looked for as far away as the row before it was found, then at its own
 * place and next to it. What is kept holds for one list of hits and one set of metrics: a list is edited in
 * place only while its query stays, and a line's hits then follow from its text.
 */
export class FindSpanMemo {
  private hits: readonly FindMatch[] | null = null;
  private metrics: WrapMetrics | null = null;
  private looks: RowLook[] = [];
  private shown: readonly RowHits[] = [];
  private readonly search = new NearSearch();

  /**
   * The rows that show rectangles, in row order. A kept row's `xs` is the list it had, and the list itself
   * is the last one when every row shows what it showed, so that nothing downstream runs again.
   */
  rows(hits: readonly FindMatch[], rows: readonly LineSpanRow[], metrics: WrapMetrics): readonly RowHits[] {
    if (hits.length === 0) {
      // No row shows a rectangle (the bar is closed): nothing to look at or to keep, on every key.
      this.hits = hits;
      this.looks = [];
      if (this.shown.length > 0) this.shown = [];
      return this.shown;
    }
    const old = hits === this.hits && metrics === this.metrics ? this.looks : [];
    this.hits = hits;
    this.metrics = metrics;
    const kept: (RowLook | undefined)[] = [];
    const unknown: LineSpanRow[] = [];
    let shift = 0;
    const fits = (j: number, row: LineSpanRow) => j >= 0 && j < old.length && sameCut(old[j].row, row);
    for (let k = 0; k < rows.length; k++) {
      const row = rows[k];
      // As far away as the row before, at its own place, then next to it.
      let j = k - shift;
      if (!fits(j, row)) j = fits(k, row) ? k : fits(k - 1, row) ? k - 1 : fits(k + 1, row) ? k + 1 : -1;
      if (j >= 0) {
        shift = k - j;
        kept.push(old[j]);
      } else {
        kept.push(undefined);
        unknown.push(row);
      }
    }
    // In row order, as the rows are.
    const measured = unknown.length > 0 ? computeFindSpans(hits, unknown, metrics, this.search) : [];
    const looks: RowLook[] = [];
    const shown: RowHits[] = [];
    const last = this.shown;
    let same = true;
    let m = 0;
    for (let k = 0; k < rows.length; k++) {
      const row = rows[k];
      let xs = kept[k]?.xs;
      if (!xs) {
        const fresh: number[] = [];
        for (; m < measured.length && measured[m].row === row.yRow; m++) fresh.push(measured[m].x0, measured[m].x1);
        xs = fresh;
      }
      looks.push({ row, xs });
      if (xs.length === 0) continue;
      const prev = last[shown.length];
      if (same && prev !== undefined && prev.row === row.yRow && prev.xs === xs) shown.push(prev);
      else {
        same = false;
        shown.push({ row: row.yRow, xs });
      }
    }
    // Only the rows of this window are kept: the next one mostly shows the same.
    this.looks = looks;
    if (same && shown.length === last.length) return last;
    this.shown = shown;
    return shown;
  }
}

/** The rectangles of one hit on the mounted rows (see `computeFindSpans`); none when it is not on them. */
export function hitSpans(hit: FindMatch, rows: readonly SpanRow[], metrics: WrapMetrics): FindSpan[] {
  const spans: FindSpan[] = [];
  const line = hit.line;
  const first = rows.findIndex((r) => r.line === line);
  if (first >= 0) addHitSpans(spans, hit.startCol, hit.endCol, line, rows, first, [], metrics);
  return spans;
}

/**
 * The visual rows that a hit lies on, mounted or not, as the rectangles need them; only those are cut from its
 * line, which may be long.
 */
export function hitRows(hit: FindMatch, view: WrapView): SpanRow[] {
  const { line } = hit;
  const text = view.buffer.getLine(line);
  const starts = view.rows.get(line) ?? [0];
  const first = view.rows.sumBefore(line);
  const rows: SpanRow[] = [];
  for (let sub = subRowAt(starts, hit.startCol); sub <= subRowAt(starts, hit.endCol); sub++) {
    const startCol = starts[sub];
    const rowText = text.slice(startCol, sub + 1 < starts.length ? starts[sub + 1] : text.length);
    rows.push({ line, yRow: first + sub, startCol, text: rowText });
  }
  return rows;
}

/**
 * Adds the rectangles of the columns [startCol, endCol) of `line`, whose rows begin at `rows[first]`;
 * `walkers` holds the walk of each of those rows, by its place after `first`, and a walk only goes forward.
 */
function addHitSpans(
  spans: FindSpan[],
  startCol: number,
  endCol: number,
  line: number,
  rows: readonly SpanRow[],
  first: number,
  walkers: ((col: number) => number)[],
  metrics: WrapMetrics,
): void {
  for (let k = first; k < rows.length && rows[k].line === line; k++) {
    const row = rows[k];
    const rowStart = row.startCol;
    if (rowStart >= endCol) break;
    const s0 = Math.max(rowStart, startCol);
    const s1 = Math.min(rowStart + row.text.length, endCol);
    if (s1 <= s0) continue;
    const px = (walkers[k - first] ??= rowPx(row.text, metrics));
    spans.push({ row: row.yRow, x0: px(s0 - rowStart), x1: px(s1 - rowStart) });
  }
}
