// The selection's rectangles on the mounted rows, from the wrap model alone.

import { type Selection, isEmpty, ordered } from './selection';
import { bufferLineAtVisualRow, visualPx } from './wrap';
import type { WrapCache } from './wrapCache';

/** One rectangle: a visual row and the x range on it, in pixels from the text area's left edge. */
export interface SelectionSpan {
  row: number;
  x0: number;
  x1: number;
}

/**
 * The rectangles of a selection on the rows [visibleStart, visibleEnd). A row the selection goes on past
 * gets one extra cell (the line-end ribbon): the last row of a line whose break is selected, and any other
 * row whose end column lies strictly inside the selection. Only the lines that meet the window are walked,
 * so a selection of the whole note costs what a short one does.
 */
export function computeSpans(cache: WrapCache, sel: Selection, visibleStart: number, visibleEnd: number): SelectionSpan[] {
  const spans: SelectionSpan[] = [];
  if (isEmpty(sel) || visibleEnd <= visibleStart) return spans;
  const { from: a, to: b } = ordered(sel);
  const firstLine = Math.max(a.line, bufferLineAtVisualRow(cache.rows, visibleStart));
  const lastLine = Math.min(b.line, bufferLineAtVisualRow(cache.rows, visibleEnd - 1));
  const { metrics } = cache;
  for (let line = firstLine; line <= lastLine; line++) {
    const text = cache.buffer.getLine(line);
    const starts = cache.rows.get(line) ?? [0];
    // The selected columns of this line.
    const selStart = line === a.line ? a.col : 0;
    const selEnd = line === b.line ? b.col : text.length;
    const lineRow = cache.rows.sumBefore(line);
    for (let sub = 0; sub < starts.length; sub++) {
      const row = lineRow + sub;
      if (row < visibleStart) continue;
      if (row >= visibleEnd) break;
      const subStart = starts[sub];
      const lastRow = sub + 1 === starts.length;
      const subEnd = lastRow ? text.length : starts[sub + 1];
      const s0 = Math.max(subStart, selStart);
      const s1 = Math.min(subEnd, Math.max(subStart, selEnd));
      const ribbon = lastRow ? line < b.line : afterA(line, subEnd, a) && beforeB(line, subEnd, b);
      if (s1 <= s0 && !ribbon) continue;
      const rowText = text.slice(subStart, subEnd);
      const x0 = visualPx(rowText, s0 - subStart, metrics);
      const x1 = visualPx(rowText, s1 - subStart, metrics) + (ribbon ? metrics.chWidth : 0);
      if (x1 > x0) spans.push({ row, x0, x1 });
    }
  }
  return spans;
}

const afterA = (line: number, col: number, a: { line: number; col: number }) =>
  line > a.line || (line === a.line && col > a.col);
const beforeB = (line: number, col: number, b: { line: number; col: number }) =>
  line < b.line || (line === b.line && col < b.col);
