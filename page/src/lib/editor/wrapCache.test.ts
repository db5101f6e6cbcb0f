import { describe, expect, it } from 'vitest';
import type { Buffer } from './buffer/Buffer';
import { RopeBuffer } from './buffer/RopeBuffer';
import { TABSIZE, type WrapMetrics, computeWrapStarts } from './wrap';
import { type WrapCache, applyBufferChange, createWrapCache, rebuildLineYOffsetFrom, rebuildWrap, wrapLine } from './wrapCache';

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

/** The cache as a fresh full wrap would make it. */
function rebuilt(cache: WrapCache): Pick<WrapCache, 'wrapStarts' | 'lineYOffset' | 'totalVisualRows'> {
  const fresh = createWrapCache(cache.buffer, cache.width, cache.metrics);
  rebuildWrap(fresh);
  return { wrapStarts: fresh.wrapStarts, lineYOffset: fresh.lineYOffset, totalVisualRows: fresh.totalVisualRows };
}

const state = (c: WrapCache) => ({ wrapStarts: c.wrapStarts, lineYOffset: c.lineYOffset, totalVisualRows: c.totalVisualRows });

describe('wrapLine', () => {
  it.each<[string, string, number]>([
    ['a line that fits', 'hello world', 20],
    ['a line that fills the row exactly', 'abcdef', 6],
    ['a line one cell too long', 'abcdefg', 6],
    ['a line with a tab', 'a\tbcdefgh', 20],
    ['a line of Hangul', '가나다라마', 6],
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
    expect(cache.wrapStarts).toEqual([[0, 4], [0], [0, 3, 6]]);
    expect(cache.lineYOffset).toEqual([0, 2, 3, 6]);
    expect(cache.totalVisualRows).toBe(6);
  });

  it('Enter on line 10 of 20 re-wraps lines 10 and 11 only; later lines move down one row', () => {
    const text = Array.from({ length: 20 }, (_, i) => `line ${i}`).join('\n');
    const { buffer, lines, read } = watched(text);
    const cache = createWrapCache(lines, 100, cells);
    rebuildWrap(cache);
    const before = [...cache.lineYOffset];
    read.length = 0;
    buffer.subscribe((change) => {
      if (change.kind === 'replace') applyBufferChange(cache, change);
    });
    buffer.applyEdit({ kind: 'insert', at: { line: 10, col: 4 }, text: '\n' });
    expect(read).toEqual([10, 11]);
    expect(cache.lineYOffset.slice(0, 11)).toEqual(before.slice(0, 11));
    expect(cache.lineYOffset.slice(12)).toEqual(before.slice(11).map((row) => row + 1));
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

  it('a notice that does not fit the cache wraps everything again', () => {
    const buffer = RopeBuffer.fromString('a\nb\nc');
    const cache = createWrapCache(buffer, 10, cells);
    rebuildWrap(cache);
    cache.buffer = RopeBuffer.fromString('a\nbbbbbbbbbbbbbbbbbbbbbbbbb');
    applyBufferChange(cache, { kind: 'replace', fromLine: 2, toLine: 3, newLineCount: 1 });
    expect(cache.wrapStarts).toEqual([[0], [0, 10, 20]]);
    expect(cache.totalVisualRows).toBe(4);
  });

  it('rebuildLineYOffsetFrom keeps the entries before its line and follows a changed line count', () => {
    const cache = createWrapCache(RopeBuffer.fromString(''), 10, cells);
    cache.wrapStarts = [[0], [0, 3], [0]];
    cache.lineYOffset = [0, 1, 99, 99];
    rebuildLineYOffsetFrom(cache, 1);
    expect(cache.lineYOffset).toEqual([0, 1, 3, 4]);
    cache.wrapStarts = [[0], [0, 3]];
    rebuildLineYOffsetFrom(cache, 2);
    expect(cache.lineYOffset).toEqual([0, 1, 3]);
    expect(cache.totalVisualRows).toBe(3);
  });
});
