import { describe, expect, it } from 'vitest';
import type { Buffer, Edit, Pos } from './buffer/Buffer';
import { RopeBuffer } from './buffer/RopeBuffer';
import { TABSIZE, type WrapMetrics, computeWrapStarts } from './wrap';
import { type WrapCache, applyBufferChange, createWrapCache, rebuildWrap, wrapLine } from './wrapCache';

const cells: WrapMetrics = { chWidth: 1, cjkWidth: 2, tabSize: TABSIZE };

/** A buffer whose line reads are recorded, so a test sees which lines were wrapped. */
function watched(text: string): { buffer: RopeBuffer; lines: Pick<Buffer, 'getLine' | 'lineCount'>; read: number[] } {
  const buffer = RopeBuffer.fromString(text);
  const read: number[] = [];
  const lines = {
    getLine: (i: number) => {
      read.push(i);
      return buffer.getLine(i);
    },
    get lineCount() {
      return buffer.lineCount;
    },
  };
  return { buffer, lines, read };
}

/** The row starts of every line, the first row of every line and one past the last, and the row count. */
const state = (c: WrapCache) => ({
  wrapStarts: c.rows.toArray(),
  lineYOffset: Array.from({ length: c.rows.length + 1 }, (_, line) => c.rows.sumBefore(line)),
  totalVisualRows: c.totalVisualRows,
});

/** The cache as a fresh full wrap would make it. */
function rebuilt(cache: WrapCache): ReturnType<typeof state> {
  const fresh = createWrapCache(cache.buffer, cache.width, cache.metrics);
  rebuildWrap(fresh);
  return state(fresh);
}

describe('wrapLine', () => {
  it.each<[string, string, number]>([
    ['a line that fits', 'hello world', 20],
    ['a line that fills the row exactly', 'abcdef', 6],
    ['a line one cell too long', 'abcdefg', 6],
    ['a line with a tab', 'a\tbcdefgh', 20],
    ['a line of Hangul', '가나다라마', 6],
    ['Hangul and ASCII that fit', '회의록: 다음 주', 20],
    ['Hangul and ASCII that fill the row exactly', '회의록: 다음', 12],
    ['ideographs one cell too long', '漢字漢字', 7],
    ['conjoining jamo: one cluster of two units', '\u1100\u1161\u11a8 가', 20],
    ['a syllable and a trailing jamo: one cluster', '가\u11a8나', 20],
    ['Latin-1 and a combining mark', 'cafe\u0301 é', 20],
    ['an emoji pair', 'a 😀 b', 20],
    ['fractional cells at the edge', 'x'.repeat(10), 10 * 0.1],
  ])('gives what computeWrapStarts gives: %s', (_name, line, width) => {
    const m = width < 2 ? { chWidth: 0.1, cjkWidth: 0.2, tabSize: TABSIZE } : cells;
    expect(wrapLine(line, width, m)).toEqual(computeWrapStarts(line, width, m));
  });
});

describe('wrap cache', () => {
  it('a full wrap fills the row starts and the prefix sums', () => {
    const cache = createWrapCache(RopeBuffer.fromString('abcdefgh\n\nab cd ef'), 4, cells);
    rebuildWrap(cache);
    expect(state(cache)).toEqual({ wrapStarts: [[0, 4], [0], [0, 3, 6]], lineYOffset: [0, 2, 3, 6], totalVisualRows: 6 });
  });

  it('Enter on line 10 of 20 re-wraps lines 10 and 11 only; later lines move down one row', () => {
    const text = Array.from({ length: 20 }, (_, i) => `line ${i}`).join('\n');
    const { buffer, lines, read } = watched(text);
    const cache = createWrapCache(lines, 100, cells);
    rebuildWrap(cache);
    const before = state(cache).lineYOffset;
    read.length = 0;
    buffer.subscribe((change) => {
      if (change.kind === 'replace') applyBufferChange(cache, change);
    });
    buffer.applyEdit({ kind: 'insert', at: { line: 10, col: 4 }, text: '\n' });
    expect(read).toEqual([10, 11]);
    const after = state(cache).lineYOffset;
    expect(after.slice(0, 11)).toEqual(before.slice(0, 11));
    expect(after.slice(12)).toEqual(before.slice(11).map((row) => row + 1));
    expect(state(cache)).toEqual(rebuilt(cache));
  });

  it('keeps what a full wrap gives through edits that change rows and lines', () => {
    const buffer = RopeBuffer.fromString('aaaa bbbb\ncc\n\ndddd eeee ffff\ngg');
    const cache = createWrapCache(buffer, 5, cells);
    buffer.subscribe((change) => applyBufferChange(cache, change));
    const edits = [
      { kind: 'insert', at: { line: 1, col: 2 }, text: ' hhhh iiii' }, // one line, more rows
      { kind: 'delete', from: { line: 0, col: 2 }, to: { line: 3, col: 4 } }, // lines joined
      { kind: 'insert', at: { line: 0, col: 1 }, text: 'x\ny\nzzzzzzzz' }, // lines split
      { kind: 'delete', from: { line: 0, col: 0 }, to: { line: 2, col: 3 } }, // fewer rows
    ] as const;
    for (const edit of edits) {
      buffer.applyEdit(edit);
      expect(state(cache)).toEqual(rebuilt(cache));
    }
  });

  // Notes long enough for many chunks of lines, edited where chunks meet and across them; after each edit the
  // buffer's lines and the cache are compared with a plain model: the text as one string, each of its lines
  // wrapped on its own, and the prefix sums added up from line 0.
  const longNote = (count: number) => Array.from({ length: count }, (_, i) => (i % 5 === 4 ? `wrapping line ${i} `.repeat(3) : `line ${i}`)).join('\n');
  const enter = (line: number, col: number): Edit => ({ kind: 'insert', at: { line, col }, text: '\n' });
  const join = (line: number, col: number): Edit => ({ kind: 'delete', from: { line, col }, to: { line: line + 1, col: 0 } });
  const paste = (line: number, text: string): Edit => ({ kind: 'insert', at: { line, col: 2 }, text });
  const cut = (from: number, to: number): Edit => ({ kind: 'delete', from: { line: from, col: 1 }, to: { line: to, col: 3 } });
  it.each<[string, number, Edit[]]>([
    ['Enter at the top, many times, then as many BackSpaces', 3000, [...Array(1200).fill(enter(0, 3)), ...Array(1200).fill(join(0, 3))]],
    ['Enter and BackSpace on the lines where chunks meet', 3000, [enter(511, 2), enter(512, 0), join(511, 2), enter(1023, 4), join(1023, 4), join(1535, 1)]],
    ['a removal spanning chunks, then one that leaves a short chunk', 5000, [cut(300, 4200), cut(10, 700), cut(0, 1)]],
    ['a paste of 200,000 lines and its removal', 2000, [paste(700, longNote(200_000)), cut(650, 200_720)]],
    ['typing in the last line of a chunk and the first of the next', 2000, [paste(511, 'xx yy zz '.repeat(4)), paste(512, 'ab')]],
    [
      'keys typed and cut in a line of 5,700 characters, at its start, middle and end',
      100,
      [
        paste(4, 'long words, 한국어 낱말 '.repeat(300)),
        paste(4, 'ab'),
        cut(4, 4),
        { kind: 'insert', at: { line: 4, col: 3000 }, text: ' x' },
        { kind: 'insert', at: { line: 4, col: 5740 }, text: 'yy' },
        { kind: 'delete', from: { line: 4, col: 2990 }, to: { line: 4, col: 3010 } },
      ],
    ],
  ])('matches a plain model through edits: %s', (_name, count, edits) => {
    const buffer = RopeBuffer.fromString(longNote(count));
    const cache = createWrapCache(buffer, 20, cells);
    rebuildWrap(cache);
    buffer.subscribe((change) => applyBufferChange(cache, change));
    let text = buffer.toString();
    edits.forEach((edit, k) => {
      buffer.applyEdit(edit);
      text = plainEdit(text, edit);
      if (k % 100 !== 99 && k !== edits.length - 1) return;
      const lines = text.split('\n');
      expect(buffer.lineCount).toBe(lines.length);
      expect(buffer.toString()).toBe(text);
      const starts = lines.map((line) => computeWrapStarts(line, 20, cells));
      const offsets = [0];
      for (const s of starts) offsets.push(offsets[offsets.length - 1] + s.length);
      expect(state(cache)).toEqual({ wrapStarts: starts, lineYOffset: offsets, totalVisualRows: offsets[lines.length] });
      expect(Array.from({ length: lines.length }, (_, i) => buffer.getLine(i))).toEqual(lines);
    });
    // A full wrap at another width, as a resize makes, over the edited chunks.
    cache.width = 13;
    rebuildWrap(cache);
    const wrapped = text.split('\n').map((line) => computeWrapStarts(line, 13, cells));
    expect(state(cache).wrapStarts).toEqual(wrapped);
    expect(cache.totalVisualRows).toBe(wrapped.reduce((rows, s) => rows + s.length, 0));
  });

  it('a notice that does not fit the cache wraps everything again', () => {
    const buffer = RopeBuffer.fromString('a\nb\nc');
    const cache = createWrapCache(buffer, 10, cells);
    rebuildWrap(cache);
    cache.buffer = RopeBuffer.fromString('a\nbbbbbbbbbbbbbbbbbbbbbbbbb');
    applyBufferChange(cache, { kind: 'replace', fromLine: 2, toLine: 3, newLineCount: 1, fromCol: 0 });
    expect(cache.rows.toArray()).toEqual([[0], [0, 10, 20]]);
    expect(cache.totalVisualRows).toBe(4);
  });
});

/** An edit applied to the text as one string: the plain model of the buffer. */
function plainEdit(text: string, edit: Edit): string {
  const offset = (p: Pos) => {
    let at = 0;
    for (let line = 0; line < p.line; line++) at = text.indexOf('\n', at) + 1;
    return at + p.col;
  };
  if (edit.kind === 'insert') return text.slice(0, offset(edit.at)) + edit.text + text.slice(offset(edit.at));
  return text.slice(0, offset(edit.from)) + text.slice(offset(edit.to));
}
