// What the status bar shows of the editor: the caret and the size of the selection.

import type { Buffer, Pos } from './buffer/Buffer';
import { type Selection, isEmpty, ordered } from './selection';

type Lines = Pick<Buffer, 'getLine'>;

/** Code units selected, each line break counted as one. */
export function selectionCharLength(buffer: Lines, sel: Selection): number {
  if (isEmpty(sel)) return 0;
  const { from, to } = ordered(sel);
  if (from.line === to.line) return to.col - from.col;
  let n = buffer.getLine(from.line).length - from.col + 1;
  for (let line = from.line + 1; line < to.line; line++) n += buffer.getLine(line).length + 1;
  return n + to.col;
}

/** Code units selected that are not white space; line breaks are not counted. */
export function selectionCharLengthNoWs(buffer: Lines, sel: Selection): number {
  if (isEmpty(sel)) return 0;
  const { from, to } = ordered(sel);
  let n = 0;
  for (let line = from.line; line <= to.line; line++) {
    const text = buffer.getLine(line);
    const start = line === from.line ? from.col : 0;
    const end = line === to.line ? Math.min(to.col, text.length) : text.length;
    for (let i = start; i < end; i++) if (!isWhiteSpace(text.charCodeAt(i))) n++;
  }
  return n;
}

function isWhiteSpace(u: number): boolean {
  if (u <= 0x20) return u === 0x20 || u === 0x09 || u === 0x0d || u === 0x0b || u === 0x0c;
  if (u < 0xa0) return false;
  return (
    u === 0xa0 ||
    u === 0x1680 ||
    (u >= 0x2000 && u <= 0x200a) ||
    u === 0x2028 ||
    u === 0x2029 ||
    u === 0x202f ||
    u === 0x205f ||
    u === 0x3000 ||
    u === 0xfeff
  );
}

/**
 * The selection's size, signed: negative when the head lies before the anchor. Sizes add up along the
 * text, so the size after a move of the head is the size before it plus the signed size of the stretch
 * the head crossed.
 */
export interface SelectionMeasure {
  anchor: Pos;
  head: Pos;
  chars: number;
  charsNoWs: number;
}

const comparePos = (p: Pos, q: Pos) => p.line - q.line || p.col - q.col;

function signedSize(buffer: Lines, from: Pos, to: Pos): { chars: number; charsNoWs: number } {
  const sel = { anchor: from, head: to };
  const sign = comparePos(from, to) <= 0 ? 1 : -1;
  return { chars: sign * selectionCharLength(buffer, sel), charsNoWs: sign * selectionCharLengthNoWs(buffer, sel) };
}

/**
 * Measures a selection. `previous`, when given, must have been measured on the same text: if the anchor has
 * not moved, only the text between the two heads is counted, so extending a selection of a whole 16 MB note
 * by one row costs one row.
 */
export function measureSelection(buffer: Lines, sel: Selection, previous: SelectionMeasure | null): SelectionMeasure {
  if (previous && comparePos(previous.anchor, sel.anchor) === 0) {
    const step = signedSize(buffer, previous.head, sel.head);
    return {
      anchor: sel.anchor,
      head: sel.head,
      chars: previous.chars + step.chars,
      charsNoWs: previous.charsNoWs + step.charsNoWs,
    };
  }
  return { anchor: sel.anchor, head: sel.head, ...signedSize(buffer, sel.anchor, sel.head) };
}

/** The caret (0-based line, column in UTF-16 code units) and the selection's size, as the status bar shows them. */
export interface EditorStatus {
  line: number;
  col: number;
  selectionChars: number;
  selectionCharsNoWs: number;
}

/** The status bar's view of a measured selection. */
export function statusOf(m: SelectionMeasure): EditorStatus {
  return {
    line: m.head.line,
    col: m.head.col,
    selectionChars: Math.abs(m.chars),
    selectionCharsNoWs: Math.abs(m.charsNoWs),
  };
}
