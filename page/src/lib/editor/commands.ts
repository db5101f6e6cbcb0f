// The editing commands: what a key, typed text or menu action does to the caret, the selection and the
// buffer. No drawing here; the editor view moves by visual rows itself for "line" and "page".

import type { Buffer, Pos } from './buffer/Buffer';
import { nextGrapheme, prevGrapheme } from './grapheme';
import { type CursorState, type Selection, isEmpty, ordered, primary, withPrimary } from './selection';

export type Dir = -1 | 1;

export type Command =
  | { type: 'move'; by: 'char' | 'word' | 'line'; dir: Dir; extend: boolean }
  | { type: 'move_home'; extend: boolean }
  | { type: 'move_end'; extend: boolean }
  | { type: 'move_doc_edge'; dir: Dir; extend: boolean }
  | { type: 'page'; dir: Dir; extend: boolean; pageLines: number }
  | { type: 'insert'; text: string }
  | { type: 'newline' }
  | { type: 'backspace' }
  | { type: 'delete' }
  | { type: 'select_all' }
  | { type: 'undo' }
  | { type: 'redo' };

export interface EditorCtx {
  buffer: Buffer;
  cursor: CursorState;
}

/** The parts of a key event that the key table reads. */
export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

const samePos = (a: Pos, b: Pos) => a.line === b.line && a.col === b.col;

const lineEnd = (buffer: Buffer, line: number): Pos => ({ line, col: buffer.getLine(line).length });

function clampPos(buffer: Buffer, p: Pos): Pos {
  const line = Math.min(Math.max(p.line, 0), buffer.lineCount - 1);
  return { line, col: Math.min(Math.max(p.col, 0), buffer.getLine(line).length) };
}

export function clampCursor(buffer: Buffer, cursor: CursorState): CursorState {
  return {
    selections: cursor.selections.map((s) => ({ anchor: clampPos(buffer, s.anchor), head: clampPos(buffer, s.head) })),
    primary: cursor.primary,
  };
}

function clusterForward(buffer: Buffer, p: Pos): Pos {
  const text = buffer.getLine(p.line);
  if (p.col < text.length) return { line: p.line, col: nextGrapheme(text, p.col) };
  if (p.line + 1 < buffer.lineCount) return { line: p.line + 1, col: 0 };
  return p;
}

function clusterBackward(buffer: Buffer, p: Pos): Pos {
  if (p.col > 0) return { line: p.line, col: prevGrapheme(buffer.getLine(p.line), p.col) };
  if (p.line > 0) return lineEnd(buffer, p.line - 1);
  return p;
}

const isSpaceOrTab = (unit: string | undefined) => unit === ' ' || unit === '\t';

/** Word step: only space and tab separate words; the caret stops at a word's end (forward) or start. */
function wordBoundary(buffer: Buffer, p: Pos, dir: Dir): Pos {
  const text = buffer.getLine(p.line);
  if (dir > 0) {
    if (p.col >= text.length) return clusterForward(buffer, p);
    let i = p.col;
    while (i < text.length && isSpaceOrTab(text[i])) i++;
    while (i < text.length && !isSpaceOrTab(text[i])) i++;
    return { line: p.line, col: i };
  }
  if (p.col <= 0) return clusterBackward(buffer, p);
  let i = p.col - 1;
  while (i > 0 && isSpaceOrTab(text[i])) i--;
  while (i > 0 && !isSpaceOrTab(text[i - 1])) i--;
  return { line: p.line, col: i };
}

function moveLine(buffer: Buffer, p: Pos, lines: number): Pos {
  const line = Math.min(Math.max(p.line + lines, 0), buffer.lineCount - 1);
  return { line, col: Math.min(p.col, buffer.getLine(line).length) };
}

function advancePosByText(p: Pos, text: string): Pos {
  const lastLf = text.lastIndexOf('\n');
  if (lastLf < 0) return { line: p.line, col: p.col + text.length };
  let breaks = 0;
  for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) breaks++;
  return { line: p.line + breaks, col: text.length - lastLf - 1 };
}

const caretAt = (p: Pos): Selection => ({ anchor: p, head: p });

function insertText(buffer: Buffer, sel: Selection, text: string): Selection {
  let at = sel.head;
  if (!isEmpty(sel)) {
    const { from, to } = ordered(sel);
    buffer.applyEdit({ kind: 'delete', from, to });
    at = from;
  }
  buffer.applyEdit({ kind: 'insert', at, text });
  return caretAt(advancePosByText(at, text));
}

const EDITING = new Set<Command['type']>(['insert', 'newline', 'backspace', 'delete', 'undo', 'redo']);

/** Runs one command; edits the buffer as a side effect and returns the new cursor (never the given one changed). */
export function applyCommand(ctx: EditorCtx, cmd: Command): CursorState {
  const { buffer, cursor } = ctx;
  if (EDITING.has(cmd.type) && !buffer.editable) return cursor;
  const sel = primary(cursor);
  const moveTo = (t: Pos, extend: boolean): CursorState =>
    withPrimary(cursor, extend ? { anchor: sel.anchor, head: t } : caretAt(t));

  switch (cmd.type) {
    case 'move':
      if (cmd.by === 'char') {
        if (!cmd.extend && !isEmpty(sel)) {
          const { from, to } = ordered(sel);
          return moveTo(cmd.dir < 0 ? from : to, false);
        }
        const step = cmd.dir < 0 ? clusterBackward : clusterForward;
        return moveTo(step(buffer, sel.head), cmd.extend);
      }
      if (cmd.by === 'word') return moveTo(wordBoundary(buffer, sel.head, cmd.dir), cmd.extend);
      return moveTo(moveLine(buffer, sel.head, cmd.dir), cmd.extend);
    case 'move_home':
      return moveTo({ line: sel.head.line, col: 0 }, cmd.extend);
    case 'move_end':
      return moveTo(lineEnd(buffer, sel.head.line), cmd.extend);
    case 'move_doc_edge':
      return moveTo(cmd.dir < 0 ? { line: 0, col: 0 } : lineEnd(buffer, buffer.lineCount - 1), cmd.extend);
    case 'page':
      return moveTo(moveLine(buffer, sel.head, cmd.dir * cmd.pageLines), cmd.extend);
    case 'insert':
      return withPrimary(cursor, insertText(buffer, sel, cmd.text));
    case 'newline':
      return withPrimary(cursor, insertText(buffer, sel, '\n'));
    case 'backspace':
    case 'delete': {
      if (!isEmpty(sel)) {
        const { from, to } = ordered(sel);
        buffer.applyEdit({ kind: 'delete', from, to });
        return withPrimary(cursor, caretAt(from));
      }
      const head = sel.head;
      if (cmd.type === 'backspace') {
        const left = clusterBackward(buffer, head);
        if (samePos(left, head)) return cursor;
        buffer.applyEdit({ kind: 'delete', from: left, to: head });
        return withPrimary(cursor, caretAt(left));
      }
      const right = clusterForward(buffer, head);
      if (samePos(right, head)) return cursor;
      buffer.applyEdit({ kind: 'delete', from: head, to: right });
      return withPrimary(cursor, caretAt(head));
    }
    case 'select_all':
      return withPrimary(cursor, { anchor: { line: 0, col: 0 }, head: lineEnd(buffer, buffer.lineCount - 1) });
    case 'undo':
    case 'redo': {
      const pos = cmd.type === 'undo' ? buffer.undo() : buffer.redo();
      return pos ? withPrimary(cursor, caretAt(pos)) : clampCursor(buffer, cursor);
    }
  }
}

/** The command bound to a key press, or null. Mod is Ctrl or Meta; "z" and "a" match in lower case only. */
export function keymap(e: KeyPress, pageLines: number): Command | null {
  const mod = e.ctrlKey || e.metaKey;
  const { key, altKey: alt, shiftKey: shift } = e;
  const arrow = (name: 'Left' | 'Right' | 'Up' | 'Down') => key === `Arrow${name}`;

  if (mod) {
    if (alt) return null;
    // With Caps Lock on, the key reads "Z" and "A" without Shift. The menu's accelerator undoes with it
    // anyway, so both keys act as they do without Caps Lock; handled here, the press never reaches the menu.
    if (!shift && (key === 'z' || key === 'Z')) return { type: 'undo' };
    if (!shift && (key === 'a' || key === 'A')) return { type: 'select_all' };
    if (shift && (key === 'z' || key === 'Z')) return { type: 'redo' };
    if (arrow('Left')) return { type: 'move_home', extend: shift };
    if (arrow('Right')) return { type: 'move_end', extend: shift };
    if (arrow('Up')) return { type: 'move_doc_edge', dir: -1, extend: shift };
    if (arrow('Down')) return { type: 'move_doc_edge', dir: 1, extend: shift };
    return null;
  }
  if (alt) {
    if (arrow('Left')) return { type: 'move', by: 'word', dir: -1, extend: shift };
    if (arrow('Right')) return { type: 'move', by: 'word', dir: 1, extend: shift };
    return null;
  }
  switch (key) {
    case 'ArrowLeft':
      return { type: 'move', by: 'char', dir: -1, extend: shift };
    case 'ArrowRight':
      return { type: 'move', by: 'char', dir: 1, extend: shift };
    case 'ArrowUp':
      return { type: 'move', by: 'line', dir: -1, extend: shift };
    case 'ArrowDown':
      return { type: 'move', by: 'line', dir: 1, extend: shift };
    case 'Home':
      return { type: 'move_home', extend: shift };
    case 'End':
      return { type: 'move_end', extend: shift };
    case 'PageUp':
      return { type: 'page', dir: -1, extend: shift, pageLines };
    case 'PageDown':
      return { type: 'page', dir: 1, extend: shift, pageLines };
    case 'Backspace':
      return { type: 'backspace' };
    case 'Delete':
      return { type: 'delete' };
    case 'Enter':
      return { type: 'newline' };
    case 'Tab':
      return { type: 'insert', text: '\t' };
    default:
      return null;
  }
}
