import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RopeBuffer } from './buffer/RopeBuffer';
import type { Buffer, Pos } from './buffer/Buffer';
import { type Command, type KeyPress, applyCommand, keymap } from './commands';
import { type CursorState, INITIAL_CURSOR, isEmpty, ordered, primary, withPrimary } from './selection';
import { charClass, wordAt } from './wordAt';

const pos = (line: number, col: number): Pos => ({ line, col });
const caret = (line: number, col: number): CursorState => ({
  selections: [{ anchor: pos(line, col), head: pos(line, col) }],
  primary: 0,
});
const range = (anchor: Pos, head: Pos): CursorState => ({ selections: [{ anchor, head }], primary: 0 });

const move = (by: 'char' | 'word' | 'line', dir: -1 | 1, extend = false): Command => ({
  type: 'move',
  by,
  dir,
  extend,
});

/** Runs commands from a cursor; answers the text and the final cursor. */
function run(text: string, cursor: CursorState, ...cmds: Command[]) {
  const buffer = RopeBuffer.fromString(text);
  let state = cursor;
  for (const cmd of cmds) state = applyCommand({ buffer, cursor: state }, cmd);
  return { text: buffer.toString(), cursor: state, buffer };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(0);
});
afterEach(() => vi.useRealTimers());

describe('selection helpers', () => {
  it('orders ends, finds the primary and replaces it', () => {
    expect(ordered({ anchor: pos(1, 0), head: pos(0, 5) })).toEqual({ from: pos(0, 5), to: pos(1, 0) });
    expect(ordered({ anchor: pos(0, 2), head: pos(0, 2) }).from).toEqual(pos(0, 2));
    expect(isEmpty(INITIAL_CURSOR.selections[0])).toBe(true);
    const odd: CursorState = { selections: [{ anchor: pos(3, 3), head: pos(3, 3) }], primary: 4 };
    expect(primary(odd).head).toEqual(pos(3, 3));
    const next = withPrimary(caret(0, 0), { anchor: pos(1, 1), head: pos(2, 2) });
    expect(next).toEqual(range(pos(1, 1), pos(2, 2)));
  });
});

describe('caret moves', () => {
  it.each<[string, string, CursorState, Command, CursorState]>([
    ['Right at a line end goes to the next line', 'ab\ncd', caret(0, 2), move('char', 1), caret(1, 0)],
    ['Right at the end of the text stays', 'ab', caret(0, 2), move('char', 1), caret(0, 2)],
    ['Left at the start stays', 'ab', caret(0, 0), move('char', -1), caret(0, 0)],
    ['Left at a line start goes to the previous end', 'ab\ncd', caret(1, 0), move('char', -1), caret(0, 2)],
    ['Left over a flag', 'x\u{1F1F0}\u{1F1F7}', caret(0, 5), move('char', -1), caret(0, 1)],
    ['Right collapses to the end', 'abcd', range(pos(0, 3), pos(0, 1)), move('char', 1), caret(0, 3)],
    ['Left collapses to the start', 'abcd', range(pos(0, 1), pos(0, 3)), move('char', -1), caret(0, 1)],
    ['Shift+Right extends', 'abcd', range(pos(0, 1), pos(0, 2)), move('char', 1, true), range(pos(0, 1), pos(0, 3))],
    ['word forward from 0', 'foo bar', caret(0, 0), move('word', 1), caret(0, 3)],
    ['word forward from 3', 'foo bar', caret(0, 3), move('word', 1), caret(0, 7)],
    ['word forward from the end', 'foo bar\nx', caret(0, 7), move('word', 1), caret(1, 0)],
    ['word back from 7', 'foo bar', caret(0, 7), move('word', -1), caret(0, 4)],
    ['word back from 4', 'foo bar', caret(0, 4), move('word', -1), caret(0, 0)],
    ['word back from column 0', 'ab\ncd', caret(1, 0), move('word', -1), caret(0, 2)],
    ['punctuation belongs to words', 'a.b c', caret(0, 0), move('word', 1), caret(0, 3)],
    ['Alt+Left steps from the head', 'foo bar', range(pos(0, 1), pos(0, 6)), move('word', -1), caret(0, 4)],
    [
      'Alt+Shift+Right extends',
      'foo bar',
      range(pos(0, 1), pos(0, 3)),
      move('word', 1, true),
      range(pos(0, 1), pos(0, 7)),
    ],
    ['line down keeps the column within the line', 'abcdef\nab', caret(0, 5), move('line', 1), caret(1, 2)],
    ['line up at the top stays on line 0', 'abc', caret(0, 2), move('line', -1), caret(0, 2)],
    ['home', 'abc', caret(0, 2), { type: 'move_home', extend: true }, range(pos(0, 2), pos(0, 0))],
    ['end', 'abc\nd', caret(0, 1), { type: 'move_end', extend: false }, caret(0, 3)],
    ['doc start', 'abc\nd', caret(1, 1), { type: 'move_doc_edge', dir: -1, extend: false }, caret(0, 0)],
    ['doc end', 'abc\nde', caret(0, 1), { type: 'move_doc_edge', dir: 1, extend: false }, caret(1, 2)],
    ['page down', 'a\nbb\nc\ndddd', caret(0, 1), { type: 'page', dir: 1, extend: false, pageLines: 2 }, caret(2, 1)],
    ['page past the end', 'a\nbb', caret(0, 1), { type: 'page', dir: 1, extend: true, pageLines: 9 }, range(pos(0, 1), pos(1, 1))],
    ['select all', 'ab\ncd', caret(0, 1), { type: 'select_all' }, range(pos(0, 0), pos(1, 2))],
    ['select all of nothing', '', caret(0, 0), { type: 'select_all' }, caret(0, 0)],
  ])('%s', (_name, text, cursor, cmd, expected) => {
    const result = run(text, cursor, cmd);
    expect(result.cursor).toEqual(expected);
    expect(result.text).toBe(text);
  });

  it('never changes the cursor it was given', () => {
    const cursor = range(pos(0, 1), pos(0, 2));
    const copy = structuredClone(cursor);
    run('abc', cursor, move('char', 1), { type: 'insert', text: 'x' });
    expect(cursor).toEqual(copy);
  });
});

describe('editing', () => {
  it.each<[string, string, CursorState, Command[], string, CursorState]>([
    ['insert', 'ab', caret(0, 1), [{ type: 'insert', text: 'xy' }], 'axyb', caret(0, 3)],
    ['insert lines', 'ab', caret(0, 1), [{ type: 'insert', text: 'x\nyz' }], 'ax\nyzb', caret(1, 2)],
    ['newline without indentation', '  ab', caret(0, 3), [{ type: 'newline' }], '  a\nb', caret(1, 0)],
    ['typing over a selection', 'abcd', range(pos(0, 3), pos(0, 1)), [{ type: 'insert', text: 'x' }], 'axd', caret(0, 2)],
    ['Backspace joins lines', 'ab\ncd\nef', caret(2, 0), [{ type: 'backspace' }], 'ab\ncdef', caret(1, 2)],
    ['Delete joins lines', 'ab\ncd\nef', caret(1, 2), [{ type: 'delete' }], 'ab\ncdef', caret(1, 2)],
    ['Backspace over a family', `a\u{1F468}\u200D\u{1F469}`, caret(0, 6), [{ type: 'backspace' }], 'a', caret(0, 1)],
    ['Backspace over a selection', 'abcd', range(pos(0, 3), pos(0, 1)), [{ type: 'backspace' }], 'ad', caret(0, 1)],
    ['Delete over a selection', 'ab\ncd', range(pos(1, 1), pos(0, 1)), [{ type: 'delete' }], 'ad', caret(0, 1)],
    ['Delete keeps the caret', 'abc', caret(0, 1), [{ type: 'delete' }], 'ac', caret(0, 1)],
  ])('%s', (_name, text, cursor, cmds, after, expected) => {
    const result = run(text, cursor, ...cmds);
    expect(result.text).toBe(after);
    expect(result.cursor).toEqual(expected);
  });

  it('Backspace at the start and Delete at the end change nothing and record nothing', () => {
    for (const [cursor, cmd] of [
      [caret(0, 0), { type: 'backspace' }],
      [caret(1, 1), { type: 'delete' }],
    ] as [CursorState, Command][]) {
      const result = run('a\nb', cursor, cmd);
      expect(result.cursor).toBe(cursor);
      expect(result.buffer.serialize().undoStack).toEqual([]);
    }
  });

  it('replacing a selection by typing is two undo steps', () => {
    const { buffer, cursor } = run('hello world', range(pos(0, 0), pos(0, 5)), { type: 'insert', text: 'X' });
    expect(buffer.toString()).toBe('X world');
    expect(cursor).toEqual(caret(0, 1));
    const afterFirst = applyCommand({ buffer, cursor }, { type: 'undo' });
    expect(buffer.toString()).toBe(' world');
    expect(afterFirst).toEqual(caret(0, 0));
    const afterSecond = applyCommand({ buffer, cursor: afterFirst }, { type: 'undo' });
    expect(buffer.toString()).toBe('hello world');
    expect(afterSecond).toEqual(caret(0, 5));
    expect(applyCommand({ buffer, cursor: afterSecond }, { type: 'redo' })).toEqual(caret(0, 0));
  });

  it('undo with nothing to undo keeps the selection, clamped to the text', () => {
    const { cursor } = run('ab', range(pos(0, 1), pos(4, 9)), { type: 'undo' });
    expect(cursor).toEqual(range(pos(0, 1), pos(0, 2)));
  });

  it('edits nothing in a buffer that is not editable', () => {
    const inner = RopeBuffer.fromString('ab');
    const readOnly: Buffer = Object.assign(Object.create(inner) as Buffer, { editable: false });
    const cursor = caret(0, 1);
    for (const cmd of [{ type: 'insert', text: 'x' }, { type: 'backspace' }, { type: 'undo' }] as Command[]) {
      expect(applyCommand({ buffer: readOnly, cursor }, cmd)).toBe(cursor);
    }
    expect(applyCommand({ buffer: readOnly, cursor }, move('char', 1))).toEqual(caret(0, 2));
    expect(inner.toString()).toBe('ab');
  });
});

describe('editing without a segmenter', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.resetModules();
  });

  it('Backspace removes only a combining accent, but both halves of a surrogate pair', async () => {
    vi.stubGlobal('Intl', Object.create(Intl, { Segmenter: { value: undefined } }));
    vi.resetModules();
    const commands = await import('./commands');
    const buffer = RopeBuffer.fromString('e\u0301\n\u{1F600}');
    let cursor = commands.applyCommand({ buffer, cursor: caret(0, 2) }, { type: 'backspace' });
    expect([buffer.getLine(0), cursor]).toEqual(['e', caret(0, 1)]);
    cursor = commands.applyCommand({ buffer, cursor: caret(1, 2) }, { type: 'backspace' });
    expect([buffer.getLine(1), cursor]).toEqual(['', caret(1, 0)]);
  });
});

describe('wordAt', () => {
  it.each([
    ['a+=b', 1, 1, 3],
    ['x   y', 2, 1, 4],
    ['foo', 7, 0, 3],
    ["don't", 1, 0, 3],
    ['', 0, 0, 0],
    ['ab_1 cd', 0, 0, 4],
    ['日本語 x', 1, 0, 3],
    ['café!', 4, 4, 5],
  ])('%j at %i gives %i to %i', (line, col, start, end) => {
    expect(wordAt(line, col)).toEqual({ start, end });
  });

  it('classes units', () => {
    expect([' ', '\t', 'a', '7', '_', '한', '-', '\ud83d', undefined].map(charClass)).toEqual([
      'ws',
      'ws',
      'word',
      'word',
      'word',
      'word',
      'other',
      'other',
      'other',
    ]);
  });
});

describe('keymap', () => {
  const key = (k: string, mods: Partial<KeyPress> = {}): KeyPress => ({
    key: k,
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    shiftKey: false,
    ...mods,
  });
  const ctrl = { ctrlKey: true };
  const meta = { metaKey: true };

  it.each<[string, KeyPress, Command | null]>([
    ['Ctrl+z', key('z', ctrl), { type: 'undo' }],
    ['Cmd+z', key('z', meta), { type: 'undo' }],
    ['Ctrl+Z without Shift (Caps Lock)', key('Z', ctrl), { type: 'undo' }],
    ['Ctrl+Shift+Z', key('Z', { ...ctrl, shiftKey: true }), { type: 'redo' }],
    ['Ctrl+Shift+z', key('z', { ...ctrl, shiftKey: true }), { type: 'redo' }],
    ['Ctrl+Alt+Shift+Z', key('Z', { ...ctrl, shiftKey: true, altKey: true }), null],
    ['Ctrl+y', key('y', ctrl), null],
    ['Ctrl+a', key('a', ctrl), { type: 'select_all' }],
    ['Ctrl+A without Shift (Caps Lock)', key('A', ctrl), { type: 'select_all' }],
    ['Ctrl+Shift+A', key('A', { ...ctrl, shiftKey: true }), null],
    ['Ctrl+Left', key('ArrowLeft', ctrl), { type: 'move_home', extend: false }],
    ['Ctrl+Shift+Right', key('ArrowRight', { ...ctrl, shiftKey: true }), { type: 'move_end', extend: true }],
    ['Cmd+Up', key('ArrowUp', meta), { type: 'move_doc_edge', dir: -1, extend: false }],
    ['Ctrl+Shift+Down', key('ArrowDown', { ...ctrl, shiftKey: true }), { type: 'move_doc_edge', dir: 1, extend: true }],
    ['Alt+Left', key('ArrowLeft', { altKey: true }), move('word', -1)],
    ['Alt+Shift+Right', key('ArrowRight', { altKey: true, shiftKey: true }), move('word', 1, true)],
    ['Alt+Up', key('ArrowUp', { altKey: true }), null],
    ['Shift+Left', key('ArrowLeft', { shiftKey: true }), move('char', -1, true)],
    ['Down', key('ArrowDown'), move('line', 1)],
    ['Shift+End', key('End', { shiftKey: true }), { type: 'move_end', extend: true }],
    ['Home', key('Home'), { type: 'move_home', extend: false }],
    ['PageDown', key('PageDown'), { type: 'page', dir: 1, extend: false, pageLines: 18 }],
    ['Shift+PageUp', key('PageUp', { shiftKey: true }), { type: 'page', dir: -1, extend: true, pageLines: 18 }],
    ['Shift+Backspace', key('Backspace', { shiftKey: true }), { type: 'backspace' }],
    ['Ctrl+Backspace', key('Backspace', ctrl), null],
    ['Delete', key('Delete'), { type: 'delete' }],
    ['Shift+Enter', key('Enter', { shiftKey: true }), { type: 'newline' }],
    ['Shift+Tab', key('Tab', { shiftKey: true }), { type: 'insert', text: '\t' }],
    ['Alt+Tab', key('Tab', { altKey: true }), null],
    ['a letter', key('q'), null],
  ])('%s', (_name, press, expected) => {
    expect(keymap(press, 18)).toEqual(expected);
  });
});
