import { writable } from './observable';

/** The mounted editor's caret (0-based line, column in UTF-16 code units) and selection size. */
export interface EditorStatus {
  line: number;
  col: number;
  selectionChars: number;
  selectionCharsNoWs: number;
}

/** Null while no editor is mounted. */
export const editorStatus = writable<EditorStatus | null>(null);
