// What the find bar needs from its editor, and the bar's own small rules: stepping round the hits, the count
// it shows and the query a selection seeds. The scan, the tracked hits, the replacements and the rectangles
// have modules of their own (findScan, trackedHits, findReplace, findSpans).

import type { Buffer, Pos } from './buffer/Buffer';
import type { FindMatch } from './findScan';
import type { Selection } from './selection';

// The hit record is the bar's and the palette's currency; the palette's reveal search is the scan's.
export { type FindMatch, firstOccurrence } from './findScan';

/** What the find bar needs from the editor that shows `buffer`. */
export interface FindHost {
  readonly buffer: Buffer;
  /** The editor's one selection. */
  selection(): Selection;
  /** Selects from anchor to head, publishes the status and reports the caret; the remembered x stays. */
  select(anchor: Pos, head: Pos): void;
  /** After an edit: an empty selection at `pos`, the remembered x cleared, status published, caret reported. */
  placeCaret(pos: Pos): void;
  /** Scrolls the least that shows the caret, and the one-line selection it ends clear of the find bar. */
  scrollCaretIntoView(): void;
  /** Gives the focus back to the editor's text input. */
  focusEditor(): void;
  /** The hits or the active hit changed (the list may be the same array, edited in place). */
  showMatches(matches: readonly FindMatch[], activeMatchIdx: number): void;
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

/** The selected text when the selection is not empty and lies on one line; null otherwise. */
export function oneLineSelectionText(buffer: Pick<Buffer, 'getLine'>, sel: Selection): string | null {
  const { anchor, head } = sel;
  if (anchor.line !== head.line || anchor.col === head.col) return null;
  return buffer.getLine(anchor.line).slice(Math.min(anchor.col, head.col), Math.max(anchor.col, head.col));
}
