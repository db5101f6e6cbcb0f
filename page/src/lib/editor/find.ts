// Find and replace over a buffer, line by line: the scan, the choice of the active hit, the replacements
// and the hit rectangles. The find bar holds the state and calls these; nothing here draws.

import type { Buffer, Pos } from './buffer/Buffer';
import { caretAfter } from './buffer/RopeBuffer';
import { type Selection } from './selection';
import type { VisibleLine } from './mountedWindow';
import { type WrapMetrics, rowPx } from './wrap';

/** One hit: columns `startCol` up to, not including, `endCol` of one buffer line. */
export interface FindMatch {
  readonly line: number;
  readonly startCol: number;
  readonly endCol: number;
}

/** A hit's piece on one visual row: from x0 to x1 pixels from the row's start. */
export interface FindSpan {
  row: number;
  x0: number;
  x1: number;
}

/** What the find bar needs from the editor that shows `buffer`. */
export interface FindHost {
  readonly buffer: Buffer;
  /** The editor's one selection. */
  selection(): Selection;
  /** Selects from anchor to head, publishes the status and reports the caret; the remembered x stays. */
  select(anchor: Pos, head: Pos): void;
  /** After an edit: an empty selection at `pos`, the remembered x cleared, status published, caret reported. */
  placeCaret(pos: Pos): void;
  scrollCaretIntoView(): void;
  /** Gives the focus back to the editor's text input. */
  focusEditor(): void;
  /** The hits or the active hit changed (the list may be the same array, edited in place). */
  showMatches(matches: readonly FindMatch[], activeMatchIdx: number): void;
}

/** The query as the scan compares it: lower case unless case matters. */
export function foldQuery(query: string, caseSensitive: boolean): string {
  return caseSensitive ? query : query.toLowerCase();
}

// Lower-casing a few characters makes them longer ("İ" becomes "i" and a combining dot), so columns in a
// lower-cased line are not columns of the stored line. `lowerLengths` memoises the lower-case length of
// each non-ASCII code point met so far; a line whose lower-case form has the stored length needs no map.
const lowerLengths = new Map<number, number>();

function lowerLength(cp: number): number {
  if (cp < 0x80) return 1;
  let n = lowerLengths.get(cp);
  if (n === undefined) {
    n = String.fromCodePoint(cp).toLowerCase().length;
    lowerLengths.set(cp, n);
  }
  return n;
}

/**
 * For a line whose lower-case form is longer: `lowAt[c]`, the lower-case offset at which stored column c
 * begins (c from 0 to the line's length), and `storedAt[j]`, the stored column of the character whose
 * lower-case image holds unit j.
 */
function columnMaps(line: string, lowLength: number): { lowAt: Int32Array; storedAt: Int32Array } {
  const lowAt = new Int32Array(line.length + 1);
  const storedAt = new Int32Array(lowLength + 1);
  let j = 0;
  for (let c = 0; c < line.length; ) {
    const cp = line.codePointAt(c)!;
    const units = cp > 0xffff ? 2 : 1;
    const image = lowerLength(cp);
    for (let u = 0; u < units; u++) lowAt[c + u] = j;
    for (let u = 0; u < image; u++) storedAt[j + u] = c;
    c += units;
    j += image;
  }
  lowAt[line.length] = lowLength;
  storedAt[lowLength] = line.length;
  return { lowAt, storedAt };
}

/** Takes one hit of a scan, in text order. */
type HitSink = (line: number, startCol: number, endCol: number) => void;

/**
 * Gives `add` the hits of `q` (already folded) in one line, taken from the left without overlap. Without case
 * a hit found in the lower-case form is mapped back to the stored characters it covers, so its columns
 * denote exactly the stored text; a hit that covers part of one character's lower-case image covers all of
 * it.
 */
function scanLine(add: HitSink, line: number, text: string, q: string, caseSensitive: boolean): void {
  if (q.length === 0) return;
  const h = caseSensitive ? text : text.toLowerCase();
  const first = h.indexOf(q);
  if (first < 0) return;
  if (h.length === text.length) {
    for (let at = first; at >= 0; at = h.indexOf(q, at + q.length)) {
      add(line, at, at + q.length);
    }
    return;
  }
  const { lowAt, storedAt } = columnMaps(text, h.length);
  for (let at = first; at >= 0; ) {
    const startCol = storedAt[at];
    const last = storedAt[at + q.length - 1];
    const endCol = last + (text.codePointAt(last)! > 0xffff ? 2 : 1);
    add(line, startCol, endCol);
    at = h.indexOf(q, lowAt[endCol]);
  }
}

/** Every hit of the query in the buffer, in text order; none for an empty query. */
export function scanMatches(buffer: Pick<Buffer, 'lineCount' | 'getLine'>, query: string, caseSensitive: boolean): FindMatch[] {
  const out: FindMatch[] = [];
  if (query.length === 0) return out;
  const q = foldQuery(query, caseSensitive);
  const add = (line: number, startCol: number, endCol: number) => void out.push({ line, startCol, endCol });
  for (let line = 0; line < buffer.lineCount; line++) scanLine(add, line, buffer.getLine(line), q, caseSensitive);
  return out;
}

/** The first case-insensitive occurrence of the query on line `from` or after; null when none. */
export function firstOccurrence(buffer: Pick<Buffer, 'lineCount' | 'getLine'>, query: string, from = 0): FindMatch | null {
  const q = query.toLowerCase();
  if (q.length === 0) return null;
  for (let line = from; line < buffer.lineCount; line++) {
    let first: FindMatch | null = null;
    scanLine((_, startCol, endCol) => (first ??= { line, startCol, endCol }), line, buffer.getLine(line), q, false);
    if (first) return first;
  }
  return null;
}

// The searches of one key land close together (the edited lines, the caret, the top of the view), and in a
// list of a million hits each read of a hit far from the last ones is a read the caches have lost between two
// keys. A search starts from the last one's answer and widens its steps from there: a few reads near it
// instead of twenty spread over the list.
let lastFound = 0;

/**
 * The first index of `list` whose item is `reached`, the list's length when none is; `reached` holds from
 * some index on.
 */
export function firstReached<T>(list: readonly T[], reached: (item: T) => boolean): number {
  const n = list.length;
  if (n === 0) return 0;
  const from = Math.min(lastFound, n - 1);
  // The answer lies in [lo, hi]: every item before lo is short of it, and hi is the length or an item reached.
  let lo = 0;
  let hi = n;
  if (reached(list[from])) {
    hi = from;
    for (let step = 1; hi > 0; step *= 2) {
      const at = Math.max(0, hi - step);
      if (!reached(list[at])) {
        lo = at + 1;
        break;
      }
      hi = at;
    }
  } else {
    lo = from + 1;
    for (let step = 1; lo < n; step *= 2) {
      const at = Math.min(n - 1, lo + step - 1);
      if (reached(list[at])) {
        hi = at;
        break;
      }
      lo = at + 1;
    }
  }
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (reached(list[mid])) hi = mid;
    else lo = mid + 1;
  }
  lastFound = lo;
  return lo;
}

/** The index of the first hit on a line at or after `line`. */
function firstOnOrAfterLine(matches: readonly FindMatch[], line: number): number {
  return firstReached(matches, (m) => m.line >= line);
}

/** More items than this are not spread into one splice call (the engine's argument limit). */
const SPLICE_ARGS_MAX = 10_000;

/** Hits that share a base line; a group's hits lie next to each other in the list. */
interface HitGroup {
  /** The base line, less the shift of the group's block. */
  base: number;
  /** Its place in the list of groups, which follows the order of the hits. */
  order: number;
  size: number;
  block: GroupBlock;
}

/** A shift of the bases of GROUP_BLOCK groups in a row, from the group whose order is a multiple of it. */
interface GroupBlock {
  shift: number;
}

/** The hits a scan starts a group with, and the most a group may gather before the groups are made anew. */
const GROUP_HITS = 256;
const GROUP_HITS_MAX = 4 * GROUP_HITS;
const GROUP_BLOCK = 64;

const baseOf = (group: HitGroup) => group.base + group.block.shift;

/** A new last group of `groups`, in the block of the group before it or, at a multiple of GROUP_BLOCK, a new one. */
function addGroup(groups: HitGroup[], line: number): HitGroup {
  const order = groups.length;
  const block = order % GROUP_BLOCK === 0 ? { shift: 0 } : groups[order - 1].block;
  const group = { base: line - block.shift, order, size: 0, block };
  groups.push(group);
  return group;
}

/** A hit whose line is kept relative to its group's base. */
class GroupedHit implements FindMatch {
  constructor(
    public group: HitGroup,
    public rel: number,
    public startCol: number,
    public endCol: number,
  ) {}

  get line(): number {
    return baseOf(this.group) + this.rel;
  }
}

/**
 * Every hit of a query in a buffer, kept up to date from the buffer's change notices. `list` is a plain list
 * in text order, edited in place, that the editor reads. A note of many megabytes holds a million hits: each
 * hit's line is kept relative to the base of its group of neighbours, and the bases of a block of groups
 * move together, so that an edit that adds or removes lines moves the hits below it by moving a few bases
 * and block shifts: a keystroke costs its own lines and one step per block rather than one per hit.
 */
export class TrackedHits {
  private readonly hits: GroupedHit[] = [];
  private groups: HitGroup[] = [];

  /** The hits in text order: the same list, edited in place, after every change. */
  get list(): readonly FindMatch[] {
    return this.hits;
  }

  /** The whole scan; no hits for an empty query. */
  static scan(buffer: Pick<Buffer, 'lineCount' | 'getLine'>, query: string, caseSensitive: boolean): TrackedHits {
    const hits = new TrackedHits();
    if (query.length === 0) return hits;
    const q = foldQuery(query, caseSensitive);
    const list = hits.hits;
    const groups = hits.groups;
    // A full stand-in, so that the first hit starts the first group.
    let group: HitGroup = { base: 0, order: 0, size: GROUP_HITS, block: { shift: 0 } };
    const add = (line: number, startCol: number, endCol: number) => {
      if (group.size === GROUP_HITS) group = addGroup(groups, line);
      group.size++;
      list.push(new GroupedHit(group, line - baseOf(group), startCol, endCol));
    };
    for (let line = 0; line < buffer.lineCount; line++) scanLine(add, line, buffer.getLine(line), q, caseSensitive);
    return hits;
  }

  /**
   * After the lines [from, from + removed) became the `added` lines that now begin at `from`: those lines are
   * scanned again and the hits after them move by the change in line count.
   */
  rescan(
    buffer: Pick<Buffer, 'getLine'>,
    from: number,
    removed: number,
    added: number,
    query: string,
    caseSensitive: boolean,
  ): void {
    const list = this.hits;
    const lo = firstOnOrAfterLine(list, from);
    const hi = firstOnOrAfterLine(list, from + removed);
    const delta = added - removed;
    if (delta !== 0 && hi < list.length) {
      // The group of the first hit below moves its hits from there on one by one, the later groups of its
      // block their bases, and every later block its shift.
      const group = list[hi].group;
      const groups = this.groups;
      for (let i = hi; i < list.length && list[i].group === group; i++) list[i].rel += delta;
      const blockEnd = Math.min(groups.length, (Math.floor(group.order / GROUP_BLOCK) + 1) * GROUP_BLOCK);
      for (let g = group.order + 1; g < blockEnd; g++) groups[g].base += delta;
      for (let g = blockEnd; g < groups.length; g += GROUP_BLOCK) groups[g].block.shift += delta;
    }
    for (let i = lo; i < hi; i++) list[i].group.size--;
    // The fresh hits join a neighbour's group, which keeps every group's hits next to each other.
    let group = lo > 0 ? list[lo - 1].group : hi < list.length ? list[hi].group : null;
    if (group === null) {
      this.groups = [];
      group = addGroup(this.groups, from);
    }
    // The hits found, as line, start and end in a row.
    const found: number[] = [];
    if (query.length > 0) {
      const q = foldQuery(query, caseSensitive);
      const add = (line: number, startCol: number, endCol: number) => void found.push(line, startCol, endCol);
      for (let line = from; line < from + added; line++) scanLine(add, line, buffer.getLine(line), q, caseSensitive);
    }
    const count = found.length / 3;
    group.size += count;
    const base = baseOf(group);
    if (count === hi - lo) {
      // As many hits as before (a typed letter, Enter): the records in place take the new values, so the
      // long list itself is not written. A list of a million records written to is visited whole by the
      // engine's next collection of young objects, and those come every few keys.
      for (let i = 0; i < count; i++) {
        const hit = list[lo + i];
        if (hit.group !== group) hit.group = group;
        hit.rel = found[3 * i] - base;
        hit.startCol = found[3 * i + 1];
        hit.endCol = found[3 * i + 2];
      }
    } else {
      const fresh: GroupedHit[] = [];
      for (let i = 0; i < count; i++) fresh.push(new GroupedHit(group, found[3 * i] - base, found[3 * i + 1], found[3 * i + 2]));
      if (fresh.length <= SPLICE_ARGS_MAX) {
        list.splice(lo, hi - lo, ...fresh);
      } else {
        const tail = list.splice(lo);
        for (const m of fresh) list.push(m);
        for (let i = hi - lo; i < tail.length; i++) list.push(tail[i]);
      }
    }
    if (group.size > GROUP_HITS_MAX) this.regroup();
  }

  /** Groups of GROUP_HITS hits again, after one group gathered too many (a paste of many hits). */
  private regroup(): void {
    const list = this.hits;
    const groups: HitGroup[] = [];
    for (let i = 0; i < list.length; i++) {
      const hit = list[i];
      const line = hit.line;
      if (i % GROUP_HITS === 0) addGroup(groups, line);
      const group = groups[groups.length - 1];
      group.size++;
      hit.group = group;
      hit.rel = line - baseOf(group);
    }
    this.groups = groups;
  }
}

/**
 * The active hit after a scan: the first that starts at or after the caret, else the first; -1 without
 * hits.
 */
export function activeIndexFor(matches: readonly FindMatch[], caret: Pos): number {
  if (matches.length === 0) return -1;
  const at = firstReached(matches, (m) => m.line > caret.line || (m.line === caret.line && m.startCol >= caret.col));
  return at < matches.length ? at : 0;
}

/** An index taken round a list of `count` items: -1 is the last, `count` the first. */
export function wrapIndex(index: number, count: number): number {
  return ((index % count) + count) % count;
}

/** The count shown in the bar: a no-break space for an empty query, so the bar keeps its height. */
export function countLabel(query: string, count: number, activeMatchIdx: number): string {
  if (query.length === 0) return '\u00a0';
  if (count === 0) return 'No matches';
  return `${activeMatchIdx + 1} / ${count}`;
}

/**
 * Replaces one hit: deletes its columns, inserts the replacement at its start (two edits, so two undo
 * steps). Returns where the caret goes: the end of the inserted text.
 */
export function replaceMatch(buffer: Buffer, hit: FindMatch, replacement: string): Pos {
  const at = { line: hit.line, col: hit.startCol };
  buffer.applyEdit({ kind: 'delete', from: at, to: { line: hit.line, col: hit.endCol } });
  if (replacement.length === 0) return at;
  const insert = { kind: 'insert' as const, at, text: replacement };
  buffer.applyEdit(insert);
  return caretAfter(insert);
}

/**
 * Replaces every hit, the last first, so that each edit lies after the hits still to be replaced and their
 * columns stay valid. Returns the caret after the first hit's replacement; null without hits.
 */
export function replaceMatches(buffer: Buffer, hits: readonly FindMatch[], replacement: string): Pos | null {
  // Copied first: the buffer's change notices may edit the caller's list while this runs.
  const todo = hits.map((m) => ({ line: m.line, startCol: m.startCol, endCol: m.endCol }));
  let caret: Pos | null = null;
  for (let i = todo.length - 1; i >= 0; i--) caret = replaceMatch(buffer, todo[i], replacement);
  return caret;
}

/** The selected text when the selection is not empty and lies on one line; null otherwise. */
export function oneLineSelectionText(buffer: Pick<Buffer, 'getLine'>, sel: Selection): string | null {
  const { anchor, head } = sel;
  if (anchor.line !== head.line || anchor.col === head.col) return null;
  return buffer.getLine(anchor.line).slice(Math.min(anchor.col, head.col), Math.max(anchor.col, head.col));
}

/** A mounted visual row as the rectangles need it: its line, its place, its first column and its text. */
export type SpanRow = Pick<VisibleLine, 'line' | 'yRow' | 'startCol' | 'text'>;

/** A mounted visual row as `FindSpanMemo` needs it: with its whole line's text as well. */
export type LineSpanRow = SpanRow & Pick<VisibleLine, 'lineText'>;

/**
 * The rectangles of the given hits (in text order) on the mounted rows (in row order, as the window holds
 * them): one per row that a hit touches, so a hit that a soft wrap cuts gets one on each row. Only the hits
 * on the rows' lines are visited, and each row they lie on is measured in one walk from its start; the rows
 * carry their text, so no line is looked up.
 */
export function computeFindSpans(hits: readonly FindMatch[], rows: readonly SpanRow[], metrics: WrapMetrics): FindSpan[] {
  const spans: FindSpan[] = [];
  if (rows.length === 0 || hits.length === 0) return spans;
  const lastLine = rows[rows.length - 1].line;
  // The first row of the line in hand, and the x of a column on each of its rows, by row.
  let first = 0;
  let walkedLine = -1;
  let walkers: ((col: number) => number)[] = [];
  for (let i = firstOnOrAfterLine(hits, rows[0].line); i < hits.length; i++) {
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
    const measured = unknown.length > 0 ? computeFindSpans(hits, unknown, metrics) : [];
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
