import { describe, expect, it } from 'vitest';
import { RopeBuffer } from './buffer/RopeBuffer';
import { type MdToken, type MdTokenRange, tokenizeMarkdownRanges } from './markdown';
import { bySlot, collapsesAlike, slotOf, recomputeVisible, rowClass, splitTokensAt, tokensForSlice } from './mountedWindow';
import { TABSIZE } from './wrap';
import { createWrapCache, rebuildWrap } from './wrapCache';

function wrapped(text: string, widthCells: number) {
  const cache = createWrapCache(RopeBuffer.fromString(text), widthCells * 10, { chWidth: 10, cjkWidth: 20, tabSize: TABSIZE });
  rebuildWrap(cache);
  return cache;
}

const plain = (text: string): MdToken => ({ text, bold: false, underline: false, strike: false });

describe('recomputeVisible', () => {
  it('mounts the rows in view and ten on each side: rows 40 to 79 for row height 20, offset 1000, height 400', () => {
    const cache = wrapped(Array.from({ length: 200 }, (_, i) => `line ${i}`).join('\n'), 80);
    const win = recomputeVisible(cache, 1000, 400, 20);
    expect([win.visibleStart, win.visibleEnd]).toEqual([40, 80]);
    expect(win.visibleLines.map((r) => r.yRow)).toEqual(Array.from({ length: 40 }, (_, i) => 40 + i));
    expect(win.visibleLines[0]).toMatchObject({ line: 40, subRow: 0, startCol: 0, text: 'line 40' });
    expect(win.visibleGutter.map((g) => g.line)).toEqual(Array.from({ length: 40 }, (_, i) => 40 + i));
  });

  it('stops at the end of the text and mounts nothing without rows', () => {
    const cache = wrapped('a\nb', 80);
    expect(recomputeVisible(cache, 0, 400, 20).visibleLines.map((r) => r.text)).toEqual(['a', 'b']);
    const empty = createWrapCache(RopeBuffer.fromString(''), 100, cache.metrics);
    expect(recomputeVisible(empty, 0, 400, 20).visibleLines).toEqual([]);
  });

  it('cuts soft-wrapped rows and labels a line at its first row, also above the window', () => {
    // Line 0 wraps into 30 rows of "abcd ", so the window starting at row 15 - 10 begins inside it.
    const cache = wrapped(`${'abcd '.repeat(30)}\nnext`, 5);
    const win = recomputeVisible(cache, 15 * 20, 120, 20);
    expect(win.visibleStart).toBe(5);
    expect(win.visibleLines[0]).toMatchObject({ line: 0, subRow: 5, yRow: 5, startCol: 25, text: 'abcd ' });
    expect(win.visibleGutter).toEqual([
      { line: 0, yRow: 0 },
      { line: 1, yRow: 30 },
    ]);
    expect(win.visibleLines.at(-1)).toMatchObject({ line: 1, yRow: 30, text: 'next' });
  });

  it('hands back the records of rows and labels that did not change, and the window itself when nothing did', () => {
    const buffer = RopeBuffer.fromString(Array.from({ length: 100 }, (_, i) => `line ${i}`).join('\n'));
    const cache = createWrapCache(buffer, 800, { chWidth: 10, cjkWidth: 20, tabSize: TABSIZE });
    rebuildWrap(cache);
    const before = recomputeVisible(cache, 1000, 390, 20);
    expect(recomputeVisible(cache, 1000, 390, 20, before)).toBe(before);
    // A scroll that mounts the same rows (less than one row) changes nothing either.
    expect(recomputeVisible(cache, 1005, 390, 20, before)).toBe(before);

    buffer.applyEdit({ kind: 'insert', at: { line: 41, col: 7 }, text: 's' });
    rebuildWrap(cache);
    const edited = recomputeVisible(cache, 1000, 390, 20, before);
    expect(edited).not.toBe(before);
    expect(edited.visibleLines[0]).toBe(before.visibleLines[0]);
    expect(edited.visibleLines[1]).not.toBe(before.visibleLines[1]);
    expect(edited.visibleLines[1].text).toBe('line 41s');
    expect(edited.visibleLines[2]).toBe(before.visibleLines[2]);
    expect(edited.visibleGutter).toEqual(before.visibleGutter);
    edited.visibleGutter.forEach((label, i) => expect(label).toBe(before.visibleGutter[i]));

    // Three rows further down: the rows and labels both windows share are the same records.
    const scrolled = recomputeVisible(cache, 1060, 390, 20, edited);
    expect([scrolled.visibleStart, scrolled.visibleEnd]).toEqual([43, 83]);
    for (let i = 3; i < 40; i++) expect(scrolled.visibleLines[i - 3]).toBe(edited.visibleLines[i]);
    for (let i = 3; i < 40; i++) expect(scrolled.visibleGutter[i - 3]).toBe(edited.visibleGutter[i]);
  });

  it('builds only the rows in view after a jump that shares no row with the window before, and the margins at the next scroll', () => {
    const cache = wrapped(Array.from({ length: 2000 }, (_, i) => `line ${i}`).join('\n'), 80);
    const start = recomputeVisible(cache, 1000, 400, 20);
    const cases: [string, number, [number, number]][] = [
      ['a jump down past the window', 20000, [1000, 1020]],
      ['the next scroll, three rows on', 20060, [993, 1033]],
      ['a small scroll back', 20000, [990, 1030]],
      ['a jump back up', 0, [0, 20]],
    ];
    let win = start;
    for (const [what, top, range] of cases) {
      win = recomputeVisible(cache, top, 400, 20, win);
      expect([win.visibleStart, win.visibleEnd], what).toEqual(range);
      expect(win.visibleLines.map((r) => r.yRow), what).toEqual(Array.from({ length: range[1] - range[0] }, (_, i) => range[0] + i));
    }
    // A scroll just past the window's margin still shares rows with it.
    expect(recomputeVisible(cache, 1000 + 29 * 20, 400, 20, start).visibleStart).toBe(69);
  });

  // Lines of several styles, some wrapped into two rows, so that a row that moved could take the pieces of
  // a neighbour that is cut or styled otherwise.
  const styledLine = (i: number) =>
    [`## head ${i}`, `**bold** and __under__ ${i}`, `plain ${i}`, `a long line ${i} that wraps into two rows here`][i % 4];

  // The last field: whether rows moved by one, which take the pieces of their old records.
  it.each<[string, (b: RopeBuffer) => void, boolean]>([
    ['Enter on the first row', (b) => b.applyEdit({ kind: 'insert', at: { line: 40, col: 3 }, text: '\n' }), true],
    ['Enter on the last row', (b) => b.applyEdit({ kind: 'insert', at: { line: 59, col: 0 }, text: '\n' }), true],
    ['Enter above the window', (b) => b.applyEdit({ kind: 'insert', at: { line: 10, col: 0 }, text: '\n' }), true],
    ['a line joined to the one above', (b) => b.applyEdit({ kind: 'delete', from: { line: 44, col: 9 }, to: { line: 45, col: 0 } }), true],
    ['five lines pasted', (b) => b.applyEdit({ kind: 'insert', at: { line: 42, col: 0 }, text: 'x\n**y**\n\nz\n## w\n' }), false],
    ['a long line made short', (b) => b.applyEdit({ kind: 'delete', from: { line: 43, col: 5 }, to: { line: 43, col: 30 } }), true],
  ])('gives moved rows the pieces a fresh window has: %s', (_name, edit, byOne) => {
    const buffer = RopeBuffer.fromString(Array.from({ length: 120 }, (_, i) => styledLine(i)).join('\n'));
    const cache = createWrapCache(buffer, 300, { chWidth: 10, cjkWidth: 20, tabSize: TABSIZE });
    rebuildWrap(cache);
    const before = recomputeVisible(cache, 1000, 390, 20);
    edit(buffer);
    rebuildWrap(cache);
    const after = recomputeVisible(cache, 1000, 390, 20, before);
    expect(after).toEqual(recomputeVisible(cache, 1000, 390, 20));
    // Rows moved by one are new records that share the pieces they had.
    const shared = after.visibleLines.filter((r) => before.visibleLines.some((o) => o !== r && o.tokens === r.tokens));
    if (byOne) expect(shared.length).toBeGreaterThan(5);
  });
});

describe('slots', () => {
  // Short lines around a long one wrapped into 30 rows from row 50, so that labels skip rows.
  const short = (from: number) => Array.from({ length: 100 }, (_, i) => `l ${from + i}`);
  const cache = wrapped([...short(0).slice(0, 50), 'abcd '.repeat(30), ...short(51)].join('\n'), 5);

  it.each([
    ['at the top', 0, 400, 20],
    ['between two rows', 1013, 400, 20],
    ['on a row boundary', 1000, 390, 20],
    ['across the wrapped line', 1110, 310, 20],
    ['starting inside the wrapped line, whose label is above the window', 1600, 400, 20],
    ['at the end', 2400, 400, 20],
    ['with a view shorter than a row', 713, 7, 20],
    ['with fractional rows', 777.5, 333.3, 17.5],
  ])('%s, no two rows or labels of a window share a slot, and bySlot orders them by slot', (_, top, height, rowHeight) => {
    const win = recomputeVisible(cache, top, height, rowHeight);
    expect(win.visibleLines.length).toBeGreaterThan(0);
    for (const items of [win.visibleLines, win.visibleGutter]) {
      const slots = bySlot(items, win).map((r) => slotOf(r.yRow, win));
      expect(slots).toEqual([...new Set(items.map((r) => slotOf(r.yRow, win)))].sort((a, b) => a - b));
      expect(slots.length).toBe(items.length);
    }
  });

  it('a scroll leaves every row that stays in view in its slot', () => {
    const before = recomputeVisible(cache, 1000, 400, 20);
    const after = recomputeVisible(cache, 1060, 400, 20, before);
    expect(after.slots).toBe(before.slots);
    const shared = after.visibleLines.filter((r) => before.visibleLines.includes(r));
    expect(shared.length).toBe(37);
    // The shared rows come in the same order in both, so that no element has to move.
    const order = (win: typeof before) => bySlot(win.visibleLines, win).filter((r) => shared.includes(r));
    expect(order(after)).toEqual(order(before));
  });
});

describe('styled pieces', () => {
  const bold = { bold: true, underline: false, strike: false };
  const ranges: MdTokenRange[] = [
    { startCol: 0, endCol: 2, bold: false, underline: false, strike: false },
    { startCol: 2, endCol: 9, ...bold },
    { startCol: 9, endCol: 11, bold: false, underline: false, strike: false },
  ];
  const line = 'a **bold** c'.slice(0, 11);

  it('tokensForSlice keeps a style whole across a soft wrap', () => {
    expect(tokensForSlice(ranges, line, 0, 5)).toEqual([plain('a '), { text: '**b', ...bold }]);
    expect(tokensForSlice(ranges, line, 5, 11)).toEqual([{ text: 'old*', ...bold }, plain('* ')]);
    expect(tokensForSlice(ranges, line, 2, 9)).toEqual([{ text: '**bold*', ...bold }]);
  });

  it('tokensForSlice makes one piece of neighbours of one style', () => {
    const heading = '# a **b** __u__ c';
    expect(tokensForSlice(tokenizeMarkdownRanges(heading), heading, 0, heading.length)).toEqual([
      { text: '# a **b** ', ...bold },
      { text: '__u__', bold: true, underline: true, strike: false },
      { text: ' c', ...bold },
    ]);
  });

  it('rowClass is the style every piece of the row shares', () => {
    const u = { underline: true, strike: false };
    const cases: [MdToken[], string][] = [
      [[], ''],
      [[plain('a')], ''],
      [[{ text: 'a', bold: true, ...u }], 'bold underline'],
      [[{ text: 'a', bold: true, ...u }, { text: 'b', ...bold }], 'bold'],
      [[{ text: 'a', bold: true, ...u }, plain('b')], ''],
      [[{ text: 'a', bold: false, underline: true, strike: true }], 'underline strike'],
    ];
    for (const [tokens, expected] of cases) expect(rowClass(tokens), JSON.stringify(tokens)).toBe(expected);
  });

  it('collapsesAlike: no tab, break, leading or doubled space, and a trailing run of spaces under no line', () => {
    const u = (text: string) => ({ text, bold: false, underline: true, strike: false });
    const s = (text: string) => ({ text, bold: false, underline: false, strike: true });
    const cases: [MdToken[], boolean][] = [
      [[], true],
      [[plain('a b c')], true],
      [[plain('회의록: 다음 주')], true],
      [[plain('a\u00a0\u00a0b')], true],
      [[{ text: '# a ', ...bold }, u('__b__'), plain('   ')], true],
      [[plain(' a')], false],
      [[plain('a  b')], false],
      [[plain('a '), u(' b')], false],
      [[plain('a\tb')], false],
      [[plain('a\r')], false],
      [[plain('x '), u('__long ')], false],
      [[s('~~a '), plain(' ')], false],
      [[s('~~a~~'), plain(' ')], true],
    ];
    for (const [tokens, expected] of cases) {
      expect(collapsesAlike(tokens.map((t) => t.text).join(''), tokens), JSON.stringify(tokens)).toBe(expected);
    }
  });

  it('splitTokensAt cuts the piece that spans the offset', () => {
    const tokens = [plain('ab'), { text: 'cde', ...bold }];
    expect(splitTokensAt(tokens, 3)).toEqual({ before: [plain('ab'), { text: 'c', ...bold }], after: [{ text: 'de', ...bold }] });
    expect(splitTokensAt(tokens, 2)).toEqual({ before: [plain('ab')], after: [{ text: 'cde', ...bold }] });
    expect(splitTokensAt(tokens, 0)).toEqual({ before: [], after: tokens });
    expect(splitTokensAt([], 0)).toEqual({ before: [], after: [] });
  });
});
