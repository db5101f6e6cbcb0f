import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { BufferChange, Edit, Pos } from './Buffer';
import { RopeBuffer, canCoalesce, caretAfter, splitLines } from './RopeBuffer';

const pos = (line: number, col: number): Pos => ({ line, col });
const ins = (line: number, col: number, text: string): Edit => ({ kind: 'insert', at: pos(line, col), text });
const del = (l0: number, c0: number, l1: number, c1: number): Edit => ({
  kind: 'delete',
  from: pos(l0, c0),
  to: pos(l1, c1),
});

function lines(b: RopeBuffer): string[] {
  return Array.from({ length: b.lineCount }, (_, i) => b.getLine(i));
}

function watch(b: RopeBuffer): BufferChange[] {
  const seen: BufferChange[] = [];
  b.subscribe((c) => seen.push(c));
  seen.length = 0;
  return seen;
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000);
});
afterEach(() => vi.useRealTimers());

describe('line split', () => {
  it.each([
    ['', ['']],
    ['a\n', ['a', '']],
    ['a\r\nb', ['a\r', 'b']],
    ['\n\n', ['', '', '']],
    ['x\ry', ['x\ry']],
  ])('%j splits into %j and joins back', (text, expected) => {
    expect(splitLines(text)).toEqual(expected);
    const b = RopeBuffer.fromString(text);
    expect(lines(b)).toEqual(expected);
    expect(b.toString()).toBe(text);
  });

  it('answers "" outside the text and clamps positions', () => {
    const b = RopeBuffer.fromString('ab\ncde');
    expect([b.getLine(-1), b.getLine(2), b.getLine(1)]).toEqual(['', '', 'cde']);
    expect(b.clampPos(pos(5, 99))).toEqual(pos(1, 3));
    expect(b.clampPos(pos(-3, -1))).toEqual(pos(0, 0));
    expect(b.clampPos(pos(0, 9))).toEqual(pos(0, 2));
  });

  it('keeps its path and time', () => {
    const b = RopeBuffer.fromString('', 'note-id', 42);
    expect([b.path, b.mtimeMs, b.editable]).toEqual(['note-id', 42, true]);
    const d = RopeBuffer.fromString('');
    expect([d.path, d.mtimeMs]).toEqual(['mem://scratch', 1_000_000]);
    b.markSaved(77);
    expect(b.mtimeMs).toBe(77);
  });
});

describe('edits, notices and inverses', () => {
  it.each<[string, string, Edit, string[], BufferChange[], Edit]>([
    ['insert x LF y into ab', 'ab', ins(0, 1, 'x\ny'), ['ax', 'yb'], [[0, 1, 2, 1]], del(0, 1, 1, 1)],
    ['delete backwards across lines', 'ab\ncd', del(1, 0, 0, 1), ['acd'], [[0, 2, 1, 1]], ins(0, 1, 'b\n')],
    ['insert past the end lands at the end', 'ab\ncd', ins(5, 99, '!'), ['ab', 'cd!'], [[1, 2, 1, 2]], del(1, 2, 1, 3)],
    ['insert three lines', 'ab', ins(0, 2, '\n1\n2\n'), ['ab', '1', '2', ''], [[0, 1, 4, 2]], del(0, 2, 3, 0)],
    ['delete within a line', 'abcd', del(0, 3, 0, 1), ['ad'], [[0, 1, 1, 1]], ins(0, 1, 'bc')],
    ['delete across three lines', 'ab\ncd\nef', del(0, 1, 2, 1), ['af'], [[0, 3, 1, 1]], ins(0, 1, 'b\ncd\ne')],
    ['empty deletion', 'ab', del(0, 1, 0, 1), ['ab'], [], ins(0, 1, '')],
    ['empty insertion', 'ab', ins(0, 1, ''), ['ab'], [[0, 1, 1, 1]], del(0, 1, 0, 1)],
  ].map(([name, text, edit, after, notices, inverse]) => [
    name as string,
    text as string,
    edit as Edit,
    after as string[],
    (notices as number[][]).map(([fromLine, toLine, newLineCount, fromCol]) => ({
      kind: 'replace' as const,
      fromLine,
      toLine,
      newLineCount,
      fromCol,
    })),
    inverse as Edit,
  ]))('%s', (_name, text, edit, after, notices, inverse) => {
    const b = RopeBuffer.fromString(text);
    const seen = watch(b);
    b.applyEdit(edit);
    expect(lines(b)).toEqual(after);
    expect(seen).toEqual(notices);
    expect(b.serialize().undoStack).toEqual([[inverse]]);
    // The inverse restores the text.
    b.undo();
    expect(b.toString()).toBe(text);
  });

  it('sends "ready" on subscribing, then notices in subscription order, and stops after the end', () => {
    const b = RopeBuffer.fromString('a');
    const order: string[] = [];
    const first = (c: BufferChange) => order.push(`1:${c.kind}`);
    const stop = b.subscribe(first);
    b.subscribe(first); // held once
    b.subscribe((c) => order.push(`2:${c.kind}`));
    b.applyEdit(ins(0, 0, 'x'));
    stop();
    b.applyEdit(ins(0, 0, 'y'));
    expect(order).toEqual(['1:ready', '1:ready', '2:ready', '1:replace', '2:replace', '2:replace']);
  });

  it('a listener sees the new text', () => {
    const b = RopeBuffer.fromString('a');
    const texts: string[] = [];
    b.subscribe(() => texts.push(b.toString()));
    b.applyEdit(ins(0, 1, 'b'));
    expect(texts).toEqual(['a', 'ab']);
  });

  it('an empty deletion is an undo step and empties the redo stack', () => {
    const b = RopeBuffer.fromString('ab');
    b.applyEdit(ins(0, 2, 'c'));
    b.undo();
    expect(b.serialize().redoStack).toHaveLength(1);
    b.applyEdit(del(0, 1, 0, 1));
    expect(b.serialize()).toEqual({ undoStack: [[ins(0, 1, '')]], redoStack: [] });
    expect(b.redo()).toBeNull();
  });

  it('keeps the lines of a large paste intact', () => {
    const big = Array.from({ length: 50_000 }, (_, i) => `line ${i}`).join('\n');
    const b = RopeBuffer.fromString('head\ntail');
    b.applyEdit(ins(1, 0, `${big}\n`));
    expect(b.lineCount).toBe(50_002);
    expect(b.getLine(1)).toBe('line 0');
    expect(b.getLine(50_001)).toBe('tail');
    b.undo();
    expect(b.toString()).toBe('head\ntail');
  });
});

describe('undo groups', () => {
  function typeAt(b: RopeBuffer, p: Pos, text: string, gapMs = 100): void {
    for (let i = 0; i < text.length; i++) {
      b.applyEdit(ins(p.line, p.col + i, text[i]));
      vi.advanceTimersByTime(gapMs);
    }
  }

  it('three characters typed within the window are one step; undo puts the caret where the first went', () => {
    const b = RopeBuffer.fromString('');
    typeAt(b, pos(0, 0), 'abc', 499);
    expect(b.serialize().undoStack).toEqual([[del(0, 2, 0, 3), del(0, 1, 0, 2), del(0, 0, 0, 1)]]);
    expect(b.undo()).toEqual(pos(0, 0));
    expect(b.toString()).toBe('');
    expect(b.redo()).toEqual(pos(0, 3));
    expect(b.toString()).toBe('abc');
  });

  it('a pause of 500 ms splits the burst', () => {
    const b = RopeBuffer.fromString('');
    typeAt(b, pos(0, 0), 'ab', 500);
    expect(b.undo()).toEqual(pos(0, 1));
    expect(b.toString()).toBe('a');
  });

  it('undo inside the window undoes the whole open burst', () => {
    const b = RopeBuffer.fromString('x');
    typeAt(b, pos(0, 1), 'yz', 10);
    expect(b.undo()).toEqual(pos(0, 1));
    expect(b.toString()).toBe('x');
    expect(b.undo()).toBeNull();
  });

  it('serialize and markSaved end the burst', () => {
    for (const close of [(b: RopeBuffer) => b.serialize(), (b: RopeBuffer) => b.markSaved(5)]) {
      const b = RopeBuffer.fromString('');
      typeAt(b, pos(0, 0), 'a', 10);
      close(b);
      typeAt(b, pos(0, 1), 'b', 10);
      expect(b.serialize().undoStack).toHaveLength(2);
    }
  });

  it('joins by end positions only', () => {
    const cases: [Edit, Edit, boolean][] = [
      [del(0, 0, 0, 1), del(0, 1, 0, 2), true], // typed units
      [del(0, 0, 0, 1), del(0, 1, 0, 4), false], // a paste after a typed unit
      [del(0, 1, 0, 3), del(0, 3, 0, 4), true], // a unit typed after a surrogate pair
      [del(0, 0, 0, 1), del(0, 1, 1, 0), false], // Enter
      [del(0, 1, 1, 0), del(1, 0, 1, 1), true], // typed right after Enter
      [ins(0, 2, 'c'), ins(0, 1, 'b'), true], // Backspace run
      [ins(0, 3, 'xy'), ins(0, 1, 'b'), false], // Backspace over a longer cluster
      [ins(0, 1, 'abc'), ins(0, 1, 'def'), true], // Delete presses, whatever they remove
      [del(0, 0, 0, 1), ins(0, 1, 'a'), false], // insertion and deletion never join
      [ins(0, 0, 'a'), ins(1, 0, 'a'), false],
    ];
    for (const [first, next, joins] of cases) {
      expect(canCoalesce(first, next), JSON.stringify([first, next])).toBe(joins);
    }
  });

  it('puts the caret after a run of Backspace at the restored end, after Delete after the first unit', () => {
    const back = RopeBuffer.fromString('abc');
    for (let c = 3; c > 0; c--) back.applyEdit(del(0, c - 1, 0, c));
    expect(back.undo()).toEqual(pos(0, 3));
    expect(back.toString()).toBe('abc');

    const fwd = RopeBuffer.fromString('abc');
    for (let i = 0; i < 3; i++) fwd.applyEdit(del(0, 0, 0, 1));
    expect(fwd.serialize().undoStack).toHaveLength(1);
    expect(fwd.undo()).toEqual(pos(0, 1));
    expect(fwd.toString()).toBe('abc');
  });

  it('undo with nothing to undo returns null and changes nothing', () => {
    const b = RopeBuffer.fromString('a');
    const seen = watch(b);
    expect(b.undo()).toBeNull();
    expect(b.redo()).toBeNull();
    expect(seen).toEqual([]);
  });

  describe('through an input method', () => {
    // 2-set Hangul: a syllable takes two keys, three with a final consonant, and reaches the text when the
    // first key of the next one is pressed; the closing space commits the last one and goes in after it.
    // Each key press, and the composition update that follows it, tells the buffer the user is typing; a
    // committed syllable comes with the time of its first key. The page's autosave reads the history 200 ms
    // after each change, as the running page does.
    function typeHangul(b: RopeBuffer, word: string, gapMs: number, pauses: Record<number, number> = {}): void {
      let autosave: ReturnType<typeof setTimeout> | undefined;
      b.subscribe(() => {
        clearTimeout(autosave);
        autosave = setTimeout(() => b.serialize(), 200);
      });
      const keys: (string | null)[] = [];
      [...word].forEach((syllable, i) => {
        const count = (syllable.charCodeAt(0) - 0xac00) % 28 === 0 ? 2 : 3;
        for (let k = 0; k < count; k++) keys.push(k === 0 && i > 0 ? word[i - 1] : null);
      });
      keys.push(word.at(-1)!);
      let col = 0;
      let syllableStart = Date.now();
      keys.forEach((commit, k) => {
        vi.advanceTimersByTime(k === 0 ? 0 : gapMs + (pauses[k] ?? 0));
        b.keepTyping();
        if (commit) {
          b.typedSince(syllableStart);
          b.applyEdit(ins(0, col++, commit));
          syllableStart = Date.now();
        }
        if (k === keys.length - 1) b.applyEdit(ins(0, col++, ' '));
        else b.keepTyping();
      });
      vi.advanceTimersByTime(1000);
    }

    it.each<[string, number, Record<number, number>, string[]]>([
      ['keys 100 ms apart are one step', 100, {}, ['']],
      // Each syllable then reaches the text 540 ms after the one before.
      ['keys 180 ms apart too', 180, {}, ['']],
      // The syllable being composed at the pause is the first step's, though it reaches the text after it.
      ['a pause of 700 ms before the third syllable ends the first step after the second', 100, { 6: 700 }, ['한국', '']],
      ['a pause of 700 ms inside the second syllable too', 100, { 4: 700 }, ['한국', '']],
      ['a pause of 700 ms before the second syllable ends the first step after the first', 100, { 3: 700 }, ['한', '']],
    ])('%s', (_name, gapMs, pauses, undone) => {
      const b = RopeBuffer.fromString('');
      typeHangul(b, '한국어', gapMs, pauses);
      expect(b.toString()).toBe('한국어 ');
      const texts = undone.map(() => (b.undo(), b.toString()));
      expect(texts).toEqual(undone);
      expect(b.undo()).toBeNull();
    });

    it('keeps a burst open over a snapshot taken while a syllable is with the input method, which holds the burst', () => {
      const b = RopeBuffer.fromString('');
      b.applyEdit(ins(0, 0, '한'));
      b.keepTyping();
      expect(b.serialize().undoStack).toEqual([[del(0, 0, 0, 1)]]);
      vi.advanceTimersByTime(100);
      b.keepTyping();
      b.applyEdit(ins(0, 1, '국'));
      expect(b.serialize().undoStack).toEqual([[del(0, 1, 0, 2), del(0, 0, 0, 1)]]);
      // No key since the last text: the snapshot ends the burst, as after typed letters.
      b.applyEdit(ins(0, 2, ' '));
      expect(b.serialize().undoStack).toHaveLength(2);
    });

    it.each<[string, (b: RopeBuffer) => void]>([
      ['with nothing held', () => {}],
      // A composition given up over the pause: the next text is typed after it.
      ['with a syllable held and then dropped', (b) => b.keepTyping()],
    ])('a key press after the window has run out revives no burst: %s', (_name, held) => {
      const b = RopeBuffer.fromString('');
      b.applyEdit(ins(0, 0, 'a'));
      held(b);
      vi.advanceTimersByTime(600);
      b.keepTyping();
      vi.advanceTimersByTime(100);
      b.keepTyping();
      b.applyEdit(ins(0, 1, 'b'));
      expect(b.serialize().undoStack).toHaveLength(2);
    });
  });

  it('computes the caret after an edit from its stored positions', () => {
    expect(caretAfter(ins(9, 4, 'ab'))).toEqual(pos(9, 6));
    expect(caretAfter(ins(2, 4, 'a\nbc\ndef'))).toEqual(pos(4, 3));
    expect(caretAfter(ins(2, 4, 'a\n'))).toEqual(pos(3, 0));
    expect(caretAfter(del(3, 1, 0, 0))).toEqual(pos(3, 1));
  });
});

describe('undo-log JSON', () => {
  it('writes the paste and typing logs with their key order', () => {
    const paste = RopeBuffer.fromString('');
    expect(JSON.stringify(paste.serialize())).toBe('{"undoStack":[],"redoStack":[]}');
    paste.applyEdit(ins(0, 0, 'abc'));
    expect(JSON.stringify(paste.serialize())).toBe(
      '{"undoStack":[[{"kind":"delete","from":{"line":0,"col":0},"to":{"line":0,"col":3}}]],"redoStack":[]}',
    );
    paste.undo();
    expect(JSON.stringify(paste.serialize())).toBe(
      '{"undoStack":[],"redoStack":[[{"kind":"insert","at":{"line":0,"col":0},"text":"abc"}]]}',
    );

    const typed = RopeBuffer.fromString('');
    for (let i = 0; i < 3; i++) typed.applyEdit(ins(0, i, 'abc'[i]));
    const group = JSON.parse(JSON.stringify(typed.serialize())).undoStack[0];
    expect(group.map((e: { from: Pos; to: Pos }) => [e.from.col, e.to.col])).toEqual([
      [2, 3],
      [1, 2],
      [0, 1],
    ]);
  });

  it('a snapshot is a deep copy', () => {
    const b = RopeBuffer.fromString('');
    b.applyEdit(ins(0, 0, 'a'));
    const snap = b.serialize();
    (snap.undoStack[0][0] as { from: Pos }).from.col = 7;
    expect(b.serialize().undoStack[0][0]).toEqual(del(0, 0, 0, 1));
  });

  it('restores logs in every accepted form', () => {
    const b = RopeBuffer.fromString('xyz');
    b.restore(JSON.parse('{"undoStack":[{"kind":"insert","at":{"line":0,"col":0},"text":"a"}]}'));
    expect(b.serialize()).toEqual({ undoStack: [[ins(0, 0, 'a')]], redoStack: [] });
    expect(b.undo()).toEqual(pos(0, 1));
    expect(b.toString()).toBe('axyz');

    b.restore({});
    expect(b.serialize()).toEqual({ undoStack: [], redoStack: [] });

    // Any kind but "insert" is a deletion; a log from another text acts at clamped positions.
    b.restore(JSON.parse('{"undoStack":[[{"kind":"remove","from":{"line":5,"col":0},"to":{"line":0,"col":1}}]],"redoStack":null}'));
    expect(b.undo()).toEqual(pos(5, 0));
    expect(b.toString()).toBe('xyz');
  });

  it('a restored empty group is dropped by undo', () => {
    const b = RopeBuffer.fromString('a');
    b.restore({ undoStack: [[ins(0, 0, 'q')], []], redoStack: [] });
    expect(b.undo()).toBeNull();
    expect(b.undo()).toEqual(pos(0, 1));
  });

  it('refuses a log of the wrong shape; the undo stack replaced before the failure stays replaced', () => {
    const bad: unknown[] = [
      null,
      { undoStack: 5 },
      { undoStack: [[{ kind: 'insert', at: { line: 0 }, text: 'a' }]] },
      { undoStack: [[{ kind: 'insert', at: { line: 0, col: 1.5 }, text: 'a' }]] },
      { undoStack: [[{ kind: 'insert', at: { line: 0, col: 0 }, text: 3 }]] },
      { undoStack: [[{ kind: 'delete', from: { line: '0', col: 0 }, to: { line: 0, col: 0 } }]] },
      { undoStack: [[null]] },
    ];
    for (const log of bad) {
      const b = RopeBuffer.fromString('keep');
      expect(() => b.restore(log as never), JSON.stringify(log)).toThrow(TypeError);
      expect(b.toString()).toBe('keep');
    }
    const b = RopeBuffer.fromString('keep');
    expect(() => b.restore({ undoStack: [[ins(0, 0, 'a')]], redoStack: 'x' } as never)).toThrow(TypeError);
    expect(b.serialize().undoStack).toEqual([[ins(0, 0, 'a')]]);
  });

  it('survives a JSON round trip of a long history', () => {
    const b = RopeBuffer.fromString('');
    for (let i = 0; i < 20; i++) {
      b.applyEdit(ins(0, i, 'x'));
      vi.advanceTimersByTime(600);
    }
    const other = RopeBuffer.fromString(b.toString());
    other.restore(JSON.parse(JSON.stringify(b.serialize())));
    while (other.undo()) {
      /* undo everything */
    }
    expect(other.toString()).toBe('');
  });
});
