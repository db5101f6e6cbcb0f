// What the status bar shows of the editor: the caret and the size of the selection.

import type { EditorStatus } from '../stores/editorStatus';
import type { Buffer } from './buffer/Buffer';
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

/** The status of a caret and selection. */
export function statusOf(buffer: Lines, sel: Selection): EditorStatus {
  return {
    line: sel.head.line,
    col: sel.head.col,
    selectionChars: selectionCharLength(buffer, sel),
    selectionCharsNoWs: selectionCharLengthNoWs(buffer, sel),
  };
}
