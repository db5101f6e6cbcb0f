// Caret and selection records. The head is the caret; the anchor stays put while a selection is extended.

import type { Pos } from './buffer/Buffer';

export interface Selection {
  anchor: Pos;
  head: Pos;
}

/** The editor holds exactly one selection, with `primary` 0. */
export interface CursorState {
  selections: Selection[];
  primary: number;
}

export const INITIAL_CURSOR: CursorState = {
  selections: [{ anchor: { line: 0, col: 0 }, head: { line: 0, col: 0 } }],
  primary: 0,
};

export function isEmpty(sel: Selection): boolean {
  return sel.anchor.line === sel.head.line && sel.anchor.col === sel.head.col;
}

/** The two ends in document order. */
export function ordered(sel: Selection): { from: Pos; to: Pos } {
  const { anchor, head } = sel;
  const anchorFirst = anchor.line < head.line || (anchor.line === head.line && anchor.col <= head.col);
  return anchorFirst ? { from: anchor, to: head } : { from: head, to: anchor };
}

export function primary(cursor: CursorState): Selection {
  return cursor.selections[cursor.primary] ?? cursor.selections[0];
}

export function withPrimary(cursor: CursorState, sel: Selection): CursorState {
  const selections = [...cursor.selections];
  selections[cursor.primary] = sel;
  return { selections, primary: cursor.primary };
}
