// The text of one open note: its lines, kept in chunks, with grouped undo and redo. An edit replaces only
// the lines it touches, and the chunks keep a change of the line count from moving every line after it, so
// typing and Enter cost the same in a 16 MB note as in a short one.

import type { Buffer, BufferChange, BufferListener, Edit, Pos, RopeSnapshot } from './Buffer';
import { ChunkedList } from './ChunkedList';

/** The typing window: edits closer together than this may join one undo step. */
const COALESCE_MS = 500;

/** Splits on LF only; a CR stays at the end of its line. "" is one empty line; a final LF gives an empty last line. */
export function splitLines(text: string): string[] {
  return text.split('\n');
}

/**
 * Whether the inverse `next` joins the group whose last inverse is `first`. Only the end positions count:
 * typed units end one column apart, so do Backspace presses of one unit, and Delete presses all insert at
 * one column; a paste or a surrogate pair moves further and starts a new step.
 */
export function canCoalesce(first: Edit, next: Edit): boolean {
  if (first.kind === 'delete' && next.kind === 'delete') {
    return first.to.line === next.to.line && Math.abs(first.to.col - next.to.col) <= 1;
  }
  if (first.kind === 'insert' && next.kind === 'insert') {
    return first.at.line === next.at.line && Math.abs(first.at.col - next.at.col) <= 1;
  }
  return false;
}

/** The caret after an applied edit, from its positions as stored (not clamped). */
export function caretAfter(edit: Edit): Pos {
  if (edit.kind === 'delete') return { line: edit.from.line, col: edit.from.col };
  const lastLf = edit.text.lastIndexOf('\n');
  if (lastLf < 0) return { line: edit.at.line, col: edit.at.col + edit.text.length };
  let breaks = 0;
  for (let i = edit.text.indexOf('\n'); i >= 0; i = edit.text.indexOf('\n', i + 1)) breaks++;
  return { line: edit.at.line + breaks, col: edit.text.length - lastLf - 1 };
}

export class RopeBuffer implements Buffer {
  /** Cleared while what the buffer holds cannot be stored: the editor and the find bar then make no edit. */
  editable = true;
  readonly path: string;
  private readonly lines: ChunkedList<string>;
  private modified: number;
  private readonly listeners = new Set<BufferListener>();
  private undoStack: Edit[][] = [];
  private redoStack: Edit[][] = [];
  /** Inverses of the open typing burst, in recording order; null when no burst is open. */
  private txGroup: Edit[] | null = null;
  private txExpires = 0;
  /** Keys went to an input method since the last edit: their text is still to come. */
  private textPending = false;
  /** The last key press, composition update or edit. */
  private lastTyped = 0;
  /** When the user paused while text was still held: that text ends its burst. */
  private pausedAt: number | null = null;
  /** When the user began to type the next edit's text, for text that an input method held meanwhile. */
  private nextTypedAt: number | null = null;

  private constructor(lines: string[], path: string, mtimeMs: number) {
    this.lines = new ChunkedList(lines, () => 1);
    this.path = path;
    this.modified = mtimeMs;
  }

  static fromString(text: string, path = 'mem://scratch', mtimeMs = Date.now()): RopeBuffer {
    return new RopeBuffer(splitLines(text), path, mtimeMs);
  }

  get lineCount(): number {
    return this.lines.length;
  }

  get mtimeMs(): number {
    return this.modified;
  }

  getLine(index: number): string {
    return this.lines.get(index) ?? '';
  }

  subscribe(listener: BufferListener): () => void {
    this.listeners.add(listener);
    listener({ kind: 'ready' });
    return () => {
      this.listeners.delete(listener);
    };
  }

  clampPos(pos: Pos): Pos {
    const line = Math.min(Math.max(pos.line, 0), this.lines.length - 1);
    const col = Math.min(Math.max(pos.col, 0), this.getLine(line).length);
    return { line, col };
  }

  /** The text from `a` to `b` (document order, existing positions), lines joined with LF. */
  sliceText(a: Pos, b: Pos): string {
    if (a.line === b.line) return this.getLine(a.line).slice(a.col, b.col);
    const parts = this.lines.slice(a.line, b.line + 1);
    parts[0] = parts[0].slice(a.col);
    parts[parts.length - 1] = parts[parts.length - 1].slice(0, b.col);
    return parts.join('\n');
  }

  toString(): string {
    return this.lines.toArray().join('\n');
  }

  applyEdit(edit: Edit): void {
    this.record(this.apply(edit));
    this.redoStack = [];
  }

  undo(): Pos | null {
    return this.replay(this.undoStack, this.redoStack);
  }

  redo(): Pos | null {
    return this.replay(this.redoStack, this.undoStack);
  }

  /**
   * The user is still typing, though no text has come: a key press or a composition update whose text an
   * input method holds until its syllable is done, which is when the next one starts. A burst ends at the
   * user's pause, so the open burst's window runs from now. After a pause the burst ends here, or, when text
   * typed before the pause is still held, with that text.
   */
  keepTyping(now = Date.now()): void {
    if (this.pausedAt !== null) return;
    if (this.textPending && now - this.lastTyped >= COALESCE_MS) {
      // The text held over the pause was typed before it: it ends the burst it belongs to.
      this.pausedAt = now;
      return;
    }
    if (this.txGroup && now >= this.txExpires) this.flushTx();
    else if (this.txGroup) this.txExpires = now + COALESCE_MS;
    this.textPending = true;
    this.lastTyped = now;
  }

  /** The next edit is text that the user began to type at `time` and an input method held until now. */
  typedSince(time: number): void {
    this.nextTypedAt = time;
  }

  /**
   * Both stacks, deep-copied. Ends the open typing burst first, unless text typed into it is still with an
   * input method: the snapshot then holds the burst as it is, and the burst stays open for that text.
   */
  serialize(): RopeSnapshot {
    if (!this.textPending) this.flushTx();
    const undoStack = this.undoStack.map(copyGroup);
    if (this.txGroup && this.txGroup.length > 0) undoStack.push(copyGroup([...this.txGroup].reverse()));
    return { undoStack, redoStack: this.redoStack.map(copyGroup) };
  }

  /**
   * Replaces the histories with a stored log. Throws when the log has the wrong shape; the undo stack,
   * replaced first, then stays replaced. Missing stacks are empty; a bare edit is a group of one.
   */
  restore(snapshot: Partial<RopeSnapshot>): void {
    this.flushTx();
    if (typeof snapshot !== 'object' || snapshot === null) throw new TypeError('undo log is not an object');
    this.undoStack = readStack(snapshot.undoStack);
    this.redoStack = readStack(snapshot.redoStack);
  }

  /** After a save: typing from here on starts a new undo step. */
  markSaved(mtimeMs: number): void {
    this.modified = mtimeMs;
    this.flushTx();
  }

  private replay(from: Edit[][], to: Edit[][]): Pos | null {
    this.flushTx();
    const group = from.pop();
    if (!group || group.length === 0) return null;
    const inverses = group.map((edit) => this.apply(edit));
    // Reversed, so the other stack replays the edits in their first order.
    to.push(inverses.reverse());
    return caretAfter(group[group.length - 1]);
  }

  private record(inverse: Edit): void {
    const now = Date.now();
    const typedAt = this.nextTypedAt ?? now;
    this.nextTypedAt = null;
    const group = this.txGroup;
    const heldOverPause = this.pausedAt !== null && typedAt < this.pausedAt;
    const inWindow = this.pausedAt === null ? now < this.txExpires : heldOverPause;
    this.textPending = false;
    this.lastTyped = now;
    if (group && group.length > 0 && inWindow && canCoalesce(group[group.length - 1], inverse)) {
      group.push(inverse);
    } else {
      this.flushTx();
      this.txGroup = [inverse];
    }
    this.txExpires = now + COALESCE_MS;
    // Typed before the user's pause, this was its burst's last text.
    if (heldOverPause) this.flushTx();
  }

  private flushTx(): void {
    if (this.txGroup && this.txGroup.length > 0) this.undoStack.push([...this.txGroup].reverse());
    this.txGroup = null;
    this.txExpires = 0;
    this.pausedAt = null;
  }

  /** Applies an edit without recording it; returns its inverse. */
  private apply(edit: Edit): Edit {
    return edit.kind === 'insert' ? this.insert(edit.at, edit.text) : this.remove(edit.from, edit.to);
  }

  private insert(at: Pos, text: string): Edit {
    const p = this.clampPos(at);
    const line = this.getLine(p.line);
    const pieces = splitLines(text);
    const k = pieces.length;
    let end: Pos;
    if (k === 1) {
      this.lines.replace(p.line, 1, [line.slice(0, p.col) + text + line.slice(p.col)]);
      end = { line: p.line, col: p.col + text.length };
    } else {
      const lastLength = pieces[k - 1].length;
      pieces[0] = line.slice(0, p.col) + pieces[0];
      pieces[k - 1] += line.slice(p.col);
      this.lines.replace(p.line, 1, pieces);
      end = { line: p.line + k - 1, col: lastLength };
    }
    this.notify({ kind: 'replace', fromLine: p.line, toLine: p.line + 1, newLineCount: k, fromCol: p.col });
    return { kind: 'delete', from: p, to: end };
  }

  private remove(from: Pos, to: Pos): Edit {
    let a = this.clampPos(from);
    let b = this.clampPos(to);
    if (b.line < a.line || (b.line === a.line && b.col < a.col)) [a, b] = [b, a];
    if (a.line === b.line && a.col === b.col) return { kind: 'insert', at: a, text: '' };
    const removed = this.sliceText(a, b);
    const head = this.getLine(a.line).slice(0, a.col);
    const tail = this.getLine(b.line).slice(b.col);
    this.lines.replace(a.line, b.line + 1 - a.line, [head + tail]);
    this.notify({ kind: 'replace', fromLine: a.line, toLine: b.line + 1, newLineCount: 1, fromCol: a.col });
    return { kind: 'insert', at: a, text: removed };
  }

  private notify(change: BufferChange): void {
    for (const listener of [...this.listeners]) {
      if (this.listeners.has(listener)) listener(change);
    }
  }
}

function copyPos(p: Pos): Pos {
  return { line: p.line, col: p.col };
}

function copyEdit(e: Edit): Edit {
  return e.kind === 'insert'
    ? { kind: 'insert', at: copyPos(e.at), text: e.text }
    : { kind: 'delete', from: copyPos(e.from), to: copyPos(e.to) };
}

function copyGroup(group: Edit[]): Edit[] {
  return group.map(copyEdit);
}

// A stored log is checked as it is read: a position that is not a whole number, or an inserted text that is
// not a text, would otherwise break the buffer at the first undo instead of being refused with the log.

function readStack(value: unknown): Edit[][] {
  if (value === undefined || value === null) return [];
  if (!Array.isArray(value)) throw new TypeError('undo stack is not a list');
  return value.map((group: unknown) => (Array.isArray(group) ? group.map(readEdit) : [readEdit(group)]));
}

function readEdit(value: unknown): Edit {
  if (typeof value !== 'object' || value === null) throw new TypeError('undo edit is not an object');
  const e = value as Record<string, unknown>;
  if (e.kind === 'insert') {
    if (typeof e.text !== 'string') throw new TypeError('undo insertion has no text');
    return { kind: 'insert', at: readPos(e.at), text: e.text };
  }
  return { kind: 'delete', from: readPos(e.from), to: readPos(e.to) };
}

function readPos(value: unknown): Pos {
  const p = value as Partial<Pos> | null | undefined;
  if (!p || !Number.isSafeInteger(p.line) || !Number.isSafeInteger(p.col)) {
    throw new TypeError('undo position is not a pair of whole numbers');
  }
  return { line: p.line!, col: p.col! };
}
