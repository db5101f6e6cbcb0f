// The rows the editor builds: those in view and ten on each side (after a jump, those in view alone).
// Scrolling and typing rebuild this window, never the document.

import { type MdToken, type MdTokenRange, tokenizeMarkdownRanges } from './markdown';
import { bufferLineAtVisualRow } from './wrap';
import type { WrapCache } from './wrapCache';

/** Rows built beyond the view, above and below. */
export const WINDOW_MARGIN = 10;

/** One mounted visual row. */
export interface VisibleLine {
  line: number;
  subRow: number;
  yRow: number;
  startCol: number;
  /** The row's slice of the line. */
  text: string;
  tokens: MdToken[];
  /** The whole line the row was cut from: its styles may depend on text outside the row. */
  lineText: string;
}

/** One gutter label: a line the window touches, at its first visual row. */
export interface GutterLabel {
  line: number;
  yRow: number;
}

export interface MountedWindow {
  visibleStart: number;
  visibleEnd: number;
  visibleLines: VisibleLine[];
  visibleGutter: GutterLabel[];
  /** Elements the view keeps for gutter labels: see `bySlot`. */
  slots: number;
}

export const EMPTY_WINDOW: MountedWindow = { visibleStart: 0, visibleEnd: 0, visibleLines: [], visibleGutter: [], slots: 0 };

/** Slots enough for every window of a viewport's height: no two rows of one window share one. */
export function windowSlots(viewportHeight: number, rowHeight: number): number {
  return Math.ceil(viewportHeight / rowHeight) + 1 + 2 * WINDOW_MARGIN;
}

/**
 * The slot of a row or label of a window. A label sits at its line's first row, which for the first line may
 * lie above the window: it counts as at the window's first row, so that it shares a slot with no label below.
 */
export function slotOf(yRow: number, win: MountedWindow): number {
  return Math.max(yRow, win.visibleStart) % win.slots;
}

/**
 * A window's labels (or rows) in the order of their slots (see `slotOf`). The view keys its label elements by
 * slot and keeps them in this order, so a label that scrolls in takes over, in place, the element of one that
 * scrolled out: scrolling builds no element and moves none. The items are in row order and span fewer rows
 * than there are slots, so their slot order is a rotation of them.
 */
export function bySlot<T extends { yRow: number }>(items: readonly T[], win: MountedWindow): T[] {
  let turn = 1;
  while (turn < items.length && slotOf(items[turn].yRow, win) > slotOf(items[turn - 1].yRow, win)) turn++;
  return turn >= items.length ? items.slice() : [...items.slice(turn), ...items.slice(0, turn)];
}

/**
 * The window for a scroll offset and viewport height. Rows and gutter labels equal to one of `previous`
 * (same place, same line text) are handed back as the same records, so the view redraws only those that
 * changed; when nothing changed at all, `previous` itself is handed back and the view has nothing to do.
 */
export function recomputeVisible(
  cache: WrapCache,
  scrollTop: number,
  viewportHeight: number,
  rowHeight: number,
  previous: MountedWindow = EMPTY_WINDOW,
): MountedWindow {
  const lineCount = cache.rows.length;
  const total = cache.totalVisualRows;
  if (lineCount === 0 || total === 0) return EMPTY_WINDOW;
  const slots = windowSlots(viewportHeight, rowHeight);
  const top = Math.floor(scrollTop / rowHeight);
  const bottom = Math.ceil((scrollTop + viewportHeight) / rowHeight);
  // A jump far from the window before (the scroll bar's thumb dragged) shares no row with it: every row is
  // laid out anew, so the rows out of view wait for the next scroll, which will share rows and build them.
  // Laying out the text of twenty more rows made each frame of a thumb drag too late.
  const far = previous.visibleLines.length > 0 && (bottom <= previous.visibleStart || top >= previous.visibleEnd);
  const margin = far ? 0 : WINDOW_MARGIN;
  const first = Math.max(0, top - margin);
  const last = Math.min(total, bottom + margin);
  const visibleLines: VisibleLine[] = [];
  const visibleGutter: GutterLabel[] = [];
  const oldLines = previous.visibleLines;
  const oldGutter = previous.visibleGutter;
  let p = 0; // the first row of `previous` that may still match
  // Lines inserted or removed above a row move it by some rows: its record then sits that many places away
  // in `previous`, and the rows after it mostly moved as far.
  let moved = 0;
  let g = 0; // the first label of `previous` that may still match
  let reused = 0;
  let line = bufferLineAtVisualRow(cache.rows, first);
  let row = cache.rows.sumBefore(line);
  while (row < last && line < lineCount) {
    const lineText = cache.buffer.getLine(line);
    const starts = cache.rows.get(line)!;
    // Styled once per line, so a style cut by a soft wrap stays whole on both rows.
    let ranges: MdTokenRange[] | null = null;
    while (g < oldGutter.length && oldGutter[g].yRow < row) g++;
    const label = oldGutter[g];
    if (label && label.yRow === row && label.line === line) {
      visibleGutter.push(label);
      reused++;
    } else {
      visibleGutter.push({ line, yRow: row });
    }
    for (let sub = 0; sub < starts.length && row < last; sub++, row++) {
      if (row < first) continue;
      const startCol = starts[sub];
      const endCol = sub + 1 < starts.length ? starts[sub + 1] : lineText.length;
      while (p < oldLines.length && oldLines[p].yRow < row) p++;
      const old = oldLines[p];
      if (old && old.yRow === row && sameRow(old, line, sub, startCol, endCol, lineText)) {
        visibleLines.push(old);
        reused++;
        continue;
      }
      // A row that moved keeps its pieces: they depend on its line's text and its columns alone.
      const from = movedRow(oldLines, p, moved, startCol, endCol, lineText);
      if (from >= 0) {
        moved = from - p;
        const { text, tokens } = oldLines[from];
        visibleLines.push({ line, subRow: sub, yRow: row, startCol, text, tokens, lineText });
        continue;
      }
      ranges ??= tokenizeMarkdownRanges(lineText);
      visibleLines.push({
        line,
        subRow: sub,
        yRow: row,
        startCol,
        text: lineText.slice(startCol, endCol),
        tokens: tokensForSlice(ranges, lineText, startCol, endCol),
        lineText,
      });
    }
    // The loop above has counted the line's rows, or stopped at the window's end.
    line++;
  }
  const unchanged =
    slots === previous.slots &&
    first === previous.visibleStart &&
    last === previous.visibleEnd &&
    visibleLines.length === oldLines.length &&
    visibleGutter.length === oldGutter.length &&
    reused === oldLines.length + oldGutter.length;
  return unchanged ? previous : { visibleStart: first, visibleEnd: last, visibleLines, visibleGutter, slots };
}

/**
 * The index in `rows` of a row cut at the same columns of the same line text, looked for `moved` places
 * from `p`, then one place either side of `p`; -1 when none is there.
 */
function movedRow(rows: readonly VisibleLine[], p: number, moved: number, startCol: number, endCol: number, lineText: string): number {
  const length = endCol - startCol;
  if (cutAlike(rows, p + moved, startCol, length, lineText)) return p + moved;
  if (cutAlike(rows, p - 1, startCol, length, lineText)) return p - 1;
  return cutAlike(rows, p + 1, startCol, length, lineText) ? p + 1 : -1;
}

function cutAlike(rows: readonly VisibleLine[], at: number, startCol: number, length: number, lineText: string): boolean {
  if (at < 0 || at >= rows.length) return false;
  const r = rows[at];
  return r.startCol === startCol && r.text.length === length && r.lineText === lineText;
}

function sameRow(r: VisibleLine, line: number, subRow: number, startCol: number, endCol: number, lineText: string) {
  return (
    r.line === line &&
    r.subRow === subRow &&
    r.startCol === startCol &&
    r.text.length === endCol - startCol &&
    r.lineText === lineText
  );
}

/**
 * The parts of a line's styled ranges inside the columns [startCol, endCol), one piece per run of one style:
 * neighbours of the same style (the stretches of a heading around a bold span) are one piece, so that the
 * view draws fewer of them.
 */
export function tokensForSlice(ranges: readonly MdTokenRange[], line: string, startCol: number, endCol: number): MdToken[] {
  const pieces: MdToken[] = [];
  for (const r of ranges) {
    const from = Math.max(r.startCol, startCol);
    const to = Math.min(r.endCol, endCol);
    if (to <= from) continue;
    const last = pieces[pieces.length - 1];
    if (last && styleClass(last) === styleClass(r)) last.text += line.slice(from, to);
    else pieces.push({ text: line.slice(from, to), bold: r.bold, underline: r.underline, strike: r.strike });
  }
  return pieces;
}

type Style = Pick<MdToken, 'bold' | 'underline' | 'strike'>;

/** The classes that draw a style, space-separated: "bold", "underline", "strike"; '' for none. */
export function styleClass(style: Style): string {
  let cls = style.bold ? 'bold' : '';
  if (style.underline) cls += cls ? ' underline' : 'underline';
  if (style.strike) cls += cls ? ' strike' : 'strike';
  return cls;
}

/**
 * The classes of the style that every piece of a row shares. The row carries them, and the view draws a
 * piece of no other style as bare text in it, so a row of one style is one element, and a heading row holds
 * elements only for the spans styled further.
 */
export function rowClass(tokens: readonly MdToken[]): string {
  if (tokens.length === 0) return '';
  return styleClass({
    bold: tokens.every((t) => t.bold),
    underline: tokens.every((t) => t.underline),
    strike: tokens.every((t) => t.strike),
  });
}

// A space at the start, two or more before something else, a tab or a line break.
const KEPT_SPACING = /^ | {2,}[^ ]|[\t\n\r\f\v]/;

/**
 * Whether a row looks the same with its white space collapsed as with it kept: it has no tab or line break,
 * no space at its start and no two spaces together but in the run of spaces that ends it, which shows nothing
 * where no underline or strike runs under it. The web view lays out a row whose white space may collapse in
 * about half the time it takes for one whose white space is kept.
 */
export function collapsesAlike(text: string, tokens: readonly MdToken[]): boolean {
  if (KEPT_SPACING.test(text)) return false;
  let trailing = text.length - text.replace(/ +$/, '').length;
  for (let i = tokens.length - 1; i >= 0 && trailing > 0; i--) {
    if (tokens[i].underline || tokens[i].strike) return false;
    trailing -= tokens[i].text.length;
  }
  return true;
}

/** Splits a row's pieces at an offset into the row: a piece that spans the offset is cut in two. */
export function splitTokensAt(tokens: readonly MdToken[], offset: number): { before: MdToken[]; after: MdToken[] } {
  const before: MdToken[] = [];
  const after: MdToken[] = [];
  let col = 0;
  for (const t of tokens) {
    const end = col + t.text.length;
    if (end <= offset) before.push(t);
    else if (col >= offset) after.push(t);
    else {
      before.push({ ...t, text: t.text.slice(0, offset - col) });
      after.push({ ...t, text: t.text.slice(offset - col) });
    }
    col = end;
  }
  return { before, after };
}
