// The text model seen by the editor, the editing commands, the find bar and the palette.
// Columns count UTF-16 code units; lines are split on LF only.

export interface Pos {
  line: number;
  col: number;
}

export type Edit =
  | { kind: 'insert'; at: Pos; text: string }
  /** Removes the range between `from` and `to`, in either order. */
  | { kind: 'delete'; from: Pos; to: Pos };

/**
 * "ready" reaches a listener once, when it subscribes. "replace": the old lines [fromLine, toLine) are now
 * `newLineCount` lines starting at `fromLine`; sent after the lines changed.
 */
export type BufferChange =
  | { kind: 'ready' }
  // `fromCol`: where in line `fromLine` the change begins; the text before it is as it was.
  | { kind: 'replace'; fromLine: number; toLine: number; newLineCount: number; fromCol: number };

export type BufferListener = (change: BufferChange) => void;

export interface Buffer {
  readonly editable: boolean;
  readonly lineCount: number;
  /** The line without its break; "" for an index outside the text. */
  getLine(index: number): string;
  subscribe(listener: BufferListener): () => void;
  /** A user edit: recorded for undo, the redo history dropped. */
  applyEdit(edit: Edit): void;
  /** The caret after reverting one group, or null when there is nothing to undo. */
  undo(): Pos | null;
  redo(): Pos | null;
  toString(): string;
}

/** A saved history: each stack a list of groups, each group the edits that undo (redo) one action. */
export interface RopeSnapshot {
  undoStack: Edit[][];
  redoStack: Edit[][];
}
