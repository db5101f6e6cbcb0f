import { describe, expect, it } from 'vitest';
import {
  TABSIZE,
  type WrapMetrics,
  type WrapView,
  bufferLineAtVisualRow,
  caretVisual,
  colFromPx,
  computeWrapStarts,
  graphemeCellPx,
  isFullwidth,
  lineRows,
  posAtVisualRow,
  preeditEndX,
  rewrapStarts,
  subRowAt,
  visualPx,
} from './wrap';

// Widths in cells: one cell for a narrow cluster, two for a wide one.
const cells: WrapMetrics = { chWidth: 1, cjkWidth: 2, tabSize: TABSIZE };
const EMOJI = '\u{1F600}';

describe('computeWrapStarts', () => {
  it.each<[string, string, number, number[]]>([
    ['an empty line', '', 10, [0]],
    ['any line at width 0', 'abcdef', 0, [0]],
    ['a space stays at the end of its row', 'aaaa bbbb', 6, [0, 5]],
    ['hard breaks without spaces', 'a'.repeat(20), 6, [0, 6, 12, 18]],
    ['Hangul without spaces', '가나다라마', 6, [0, 3]],
    ['a word of Hangul moves whole', '가나 다라마바', 8, [0, 3]],
    ['an overflowing space stays on its row', 'aaaaaa b', 6, [0, 7]],
    ['a cluster that fills the row exactly stays', 'abcdef', 6, [0]],
    ['an emoji wider than the row has a row of its own', EMOJI, 1, [0]],
    ['two emoji at width 1', EMOJI + EMOJI, 1, [0, 2]],
    ['the latest whitespace break wins', 'a b c d', 6, [0, 6]],
    ['whitespace wins over a later CJK break', 'ab 中文中', 6, [0, 3]],
    ['a tab is a whitespace break', 'a\tbc', 5, [0, 2]],
    ['a trailing CR takes a cell', 'abcde\r', 5, [0, 5]],
    ['overflowing spaces stay and the next row starts after them', 'abc     de', 4, [0, 8]],
    ['the latest CJK break wins', 'ab中cd', 4, [0, 3]],
    ['a CJK break before a wide cluster', 'abc中', 4, [0, 3]],
  ])('%s', (_name, line, width, starts) => {
    expect(computeWrapStarts(line, width, cells)).toEqual(starts);
  });

  it('a letter, a tab and a letter make a row five cells wide', () => {
    expect(visualPx('a\tb', 3, cells)).toBe(5);
    expect(computeWrapStarts('a\tb', 5, cells)).toEqual([0]);
    expect(computeWrapStarts('a\tb', 4, cells)).toEqual([0, 2]);
  });

  it('works in pixels as in cells', () => {
    const px: WrapMetrics = { chWidth: 7.8, cjkWidth: 13, tabSize: TABSIZE };
    expect(computeWrapStarts('aaaa bbbb', 6 * 7.8, px)).toEqual([0, 5]);
  });
});

describe('rewrapStarts', () => {
  // A small deterministic generator, so that a failure names its seed.
  const random = (seed: number) => () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  // Texts whose breaks come from every rule: words, Hangul words, text without spaces, Latin and CJK runs
  // touching (where breaks next to CJK are found while the row before still fills), tabs, runs of spaces,
  // clusters of several units and words longer than a row.
  const pieces = ['word ', 'longerword ', '가나다 ', '가나다라마바사', 'abc가나', '漢字かな', '\t', '   ', 'e\u0301', EMOJI, 'x'.repeat(30), ' '];
  const textOf = (next: () => number, n: number) => Array.from({ length: n }, () => pieces[Math.floor(next() * pieces.length)]).join('');

  it('gives what wrapping the edited line afresh gives, for edits anywhere in it', () => {
    for (let seed = 1; seed <= 300; seed++) {
      const next = random(seed);
      const width = 6 + Math.floor(next() * 30);
      let old = textOf(next, 60);
      let oldStarts = computeWrapStarts(old, width, cells);
      for (let edit = 0; edit < 10; edit++) {
        const at = Math.floor(next() * (old.length + 1));
        const cut = next() < 0.5 ? 0 : Math.floor(next() * 6);
        const line = old.slice(0, at) + (next() < 0.3 ? '' : textOf(next, 1 + Math.floor(next() * 2))) + old.slice(Math.min(old.length, at + cut));
        const expected = computeWrapStarts(line, width, cells);
        expect(rewrapStarts(old.length, oldStarts, line, at, width, cells), `seed ${seed}, edit ${edit}`).toEqual(expected);
        old = line;
        oldStarts = expected;
      }
    }
  });
});

describe('widths', () => {
  it('knows the fullwidth table and clusters', () => {
    const wide = [0x1100, 0x115f, 0x3000, 0x4e00, 0xac00, 0xd7a3, 0xff01, 0xffe6];
    const narrow = [0x10ff, 0x1160, 0x303f, 0x4dc0, 0xd7a4, 0xff61, 0xffe7, 0x41];
    expect(wide.map(isFullwidth)).toEqual(wide.map(() => true));
    expect(narrow.map(isFullwidth)).toEqual(narrow.map(() => false));
    expect(['a', '한', 'e\u0301', EMOJI, '\u{1F1F0}\u{1F1F7}'].map((g) => graphemeCellPx(g, cells))).toEqual([
      1, 2, 2, 2, 2,
    ]);
  });
});

describe('lookups', () => {
  it('subRowAt puts a row start on its row', () => {
    const starts = [0, 5, 9];
    expect([0, 4, 5, 8, 9, 20].map((c) => subRowAt(starts, c))).toEqual([0, 0, 1, 1, 2, 2]);
    expect(subRowAt([0], 3)).toBe(0);
  });

  it('bufferLineAtVisualRow finds the line of a row', () => {
    const rows = lineRows([[0], [0, 4, 8], [0]]); // three lines of 1, 3 and 1 rows
    expect([0, 1, 3, 4, 5, 99, -1].map((r) => bufferLineAtVisualRow(rows, r))).toEqual([0, 1, 1, 2, 2, 2, 0]);
    expect(bufferLineAtVisualRow(lineRows([]), 3)).toBe(0);
  });
});

describe('position mappings', () => {
  it('colFromPx lands on the nearer edge of a cell', () => {
    expect(colFromPx('abc', 0.4, cells)).toBe(0);
    expect(colFromPx('abc', 0.5, cells)).toBe(1);
    expect(colFromPx('a한', 1.9, cells)).toBe(1);
    expect(colFromPx('a한', 2, cells)).toBe(2);
    expect(colFromPx('a\tb', 2, cells)).toBe(1);
    expect(colFromPx('a\tb', 3, cells)).toBe(2);
    expect(colFromPx('abc', 50, cells)).toBe(3);
  });

  it('visualPx counts every cluster that starts before the column', () => {
    expect(visualPx(`a${EMOJI}b`, 1, cells)).toBe(1);
    // A column inside a cluster takes the whole cluster.
    expect(visualPx(`a${EMOJI}b`, 2, cells)).toBe(3);
    expect(visualPx(`a${EMOJI}b`, 3, cells)).toBe(3);
    expect(visualPx('ab', 9, cells)).toBe(2);
  });

  it('preeditEndX adds the composition text from the start x', () => {
    expect(preeditEndX(3, '', cells)).toBe(3);
    expect(preeditEndX(3, '한글', cells)).toBe(7);
    expect(preeditEndX(1, '\ta', cells)).toBe(5);
  });

  // Line 0 wraps into the rows "aaaa " and "bbbb" at width 6; line 1 is "cc"; line 2 is empty.
  const lines = ['aaaa bbbb', 'cc', ''];
  const wrapStarts = lines.map((l) => computeWrapStarts(l, 6, cells));
  const view: WrapView = {
    buffer: { getLine: (i) => lines[i] ?? '' },
    rows: lineRows(wrapStarts),
    metrics: cells,
  };

  it('caretVisual draws the end of a soft-wrapped row at the start of the next', () => {
    expect(caretVisual(0, 4, view)).toEqual({ yRow: 0, xPx: 4 });
    expect(caretVisual(0, 5, view)).toEqual({ yRow: 1, xPx: 0 });
    expect(caretVisual(0, 9, view)).toEqual({ yRow: 1, xPx: 4 });
    expect(caretVisual(1, 2, view)).toEqual({ yRow: 2, xPx: 2 });
    expect(caretVisual(7, 0, view)).toEqual({ yRow: 0, xPx: 0 });
  });

  it('posAtVisualRow maps a row and an x back to a position', () => {
    // Past the end of a soft-wrapped row: the row's end column, drawn at the next row's start.
    expect(posAtVisualRow(0, 40, view)).toEqual({ line: 0, col: 5 });
    expect(posAtVisualRow(1, 1.6, view)).toEqual({ line: 0, col: 7 });
    expect(posAtVisualRow(2, 0, view)).toEqual({ line: 1, col: 0 });
    // Below the last row: the last line.
    expect(posAtVisualRow(99, 3, view)).toEqual({ line: 2, col: 0 });
  });
});
