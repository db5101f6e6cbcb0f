// Text typed ahead for a note, before its editor was there to take it, and where the caret lands once the
// editor inserts it.

import type { Pos } from './buffer/Buffer';

/** What was typed, and where the field's caret was in it (an offset into `text`). */
export interface Typed {
  text: string;
  caret: number;
}

/** Where the field's caret lands once `text` is inserted at `from`: `caret` units into the text. */
export function caretInTyped(from: Pos, text: string, caret: number): Pos {
  const before = text.slice(0, caret);
  const lastBreak = before.lastIndexOf('\n');
  if (lastBreak < 0) return { line: from.line, col: from.col + caret };
  let breaks = 0;
  for (let i = before.indexOf('\n'); i >= 0; i = before.indexOf('\n', i + 1)) breaks++;
  return { line: from.line + breaks, col: caret - lastBreak - 1 };
}
