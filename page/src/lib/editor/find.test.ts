import { describe, expect, it } from 'vitest';
import type { BufferChange } from './buffer/Buffer';
import { RopeBuffer } from './buffer/RopeBuffer';
import { countLabel, oneLineSelectionText, wrapIndex } from './find';
import { replaceMatch, replaceMatches } from './findReplace';
import { type FindMatch, firstOccurrence, scanMatches } from './findScan';
import { type LineSpanRow, FindSpanMemo, computeFindSpans, hitRows, hitSpans } from './findSpans';
import { NearSearch } from './nearSearch';
import { TrackedHits } from './trackedHits';
import { TABSIZE, type WrapView, computeWrapStarts, lineRows, visualPx } from './wrap';

const hit = (line: number, startCol: number, endCol: number): FindMatch => ({ line, startCol, endCol });

/** The stored text of each hit. */
const texts = (buffer: RopeBuffer, hits: FindMatch[]) => hits.map((m) => buffer.getLine(m.line).slice(m.startCol, m.endCol));

describe('scan', () => {
  it.each([
    ['aaaa', 'aa', false, [hit(0, 0, 2), hit(0, 2, 4)]],
    ['aaa', 'aa', false, [hit(0, 0, 2)]],
    ['Foo foo', 'foo', false, [hit(0, 0, 3), hit(0, 4, 7)]],
    ['Foo foo', 'foo', true, [hit(0, 4, 7)]],
    ['Foo foo', 'FOO', false, [hit(0, 0, 3), hit(0, 4, 7)]],
    ['Foo foo', 'bar', false, []],
    ['Foo foo', '', false, []],
    ['ab\nab', 'b\na', false, []], // never across a line break
    ['x.y x*y', '.', false, [hit(0, 1, 2)]], // literal, no patterns
  ])('%j for %j (case %s)', (text, query, caseSensitive, expected) => {
    expect(scanMatches(RopeBuffer.fromString(text), query, caseSensitive)).toEqual(expected);
  });

  // Lower-casing "İ" gives two units, so columns of the lower-case line are not columns of the text.
  it.each([
    ['İstanbul istanbul', 'İSTANBUL', ['İstanbul']],
    ['xİy y', 'y', ['y', 'y']],
    ['İİ foo', 'foo', ['foo']],
    ['aİb', 'İ', ['İ']],
    ['aİb', 'i̇', ['İ']], // i with a combining dot, the lower case of İ
    ['aİb', 'i', ['İ']], // a hit inside the lower case of one character covers that character
    ['aİbİc', 'İb', ['İb']],
    ['İİİ', '\u0307i', ['İİ']], // hits never overlap, also when one ends inside a character's lower case
    ['𐐀İ𐐀 z', '𐐨', ['𐐀', '𐐀']], // letters outside the BMP keep their two units
  ])('without case, %j for %j denotes the stored text', (text, query, expected) => {
    const buffer = RopeBuffer.fromString(text);
    expect(texts(buffer, scanMatches(buffer, query, false))).toEqual(expected);
  });

  it('replaces exactly the hit after an İ', () => {
    const buffer = RopeBuffer.fromString('İİ cat');
    const [only] = scanMatches(buffer, 'CAT', false);
    replaceMatch(buffer, only, 'dog');
    expect(buffer.toString()).toBe('İİ dog');
  });
});

describe('active hit and count', () => {
  // Hits at (0, 0-3), (0, 4-7) and (2, 1-4).
  const tracked = TrackedHits.scan(RopeBuffer.fromString('foo foo\nx\n foo'), 'foo', false);
  it.each([
    [{ line: 0, col: 0 }, 0],
    [{ line: 0, col: 1 }, 1],
    [{ line: 0, col: 4 }, 1],
    [{ line: 1, col: 0 }, 2],
    [{ line: 2, col: 1 }, 2],
    [{ line: 2, col: 2 }, 0], // every hit before the caret: the first
  ])('caret %j makes hit %i active', (caret, index) => {
    expect(tracked.activeIndex(caret)).toBe(index);
  });

  it('finds the first item reached from wherever the search before ended, at both ends of the list too', () => {
    // A sorted list with runs of equal values, searched for values in a random order: each search starts
    // from the answer of the one before, near or far.
    const rand = seededRandom(5);
    const search = new NearSearch();
    for (const n of [0, 1, 2, 3, 7, 64, 1000]) {
      const list = Array.from({ length: n }, (_, i) => 2 * Math.floor(i / 3));
      const top = n === 0 ? 0 : list[n - 1];
      const values = [-1, 0, 1, top - 1, top, top + 1, top + 2];
      for (let k = 0; k < 200; k++) values.push(rand(top + 4) - 1);
      for (const v of values) {
        const expected = list.findIndex((x) => x >= v);
        expect([v, search.firstReached(list, (x) => x >= v)]).toEqual([v, expected < 0 ? n : expected]);
      }
    }
  });

  it('has no active hit without hits, and indexes go round', () => {
    expect(new TrackedHits().activeIndex({ line: 0, col: 0 })).toBe(-1);
    expect([wrapIndex(-1, 3), wrapIndex(3, 3), wrapIndex(1, 3)]).toEqual([2, 0, 1]);
  });

  it.each([
    ['', 0, -1, '\u00a0'],
    ['bar', 0, -1, 'No matches'],
    ['foo', 2, 0, '1 / 2'],
    ['foo', 5, 1, '2 / 5'],
  ])('query %j, %i hits, active %i: %j', (query, count, active, label) => {
    expect(countLabel(query, count, active)).toBe(label);
  });
});

/** A repeatable stream of whole numbers below `n`, from `seed`. */
function seededRandom(seed: number) {
  return (n: number) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
}

/** Hits that follow a buffer's notices, as the find bar keeps them; `stop` ends the following. */
function follow(buffer: RopeBuffer, query: string, caseSensitive: boolean) {
  const hits = TrackedHits.scan(buffer, query, caseSensitive);
  let lines = buffer.lineCount;
  const stop = buffer.subscribe((change: BufferChange) => {
    if (change.kind !== 'replace') return;
    const removed = lines - (buffer.lineCount - change.newLineCount);
    hits.rescan(buffer, change.fromLine, removed, change.newLineCount, query, caseSensitive);
    lines = buffer.lineCount;
  });
  return { hits, stop };
}

describe('re-scan after an edit', () => {
  /** The hits as plain records, to compare with a whole scan. */
  const plain = (hits: readonly FindMatch[]) => hits.map((m) => hit(m.line, m.startCol, m.endCol));

  // A few hits, and thousands of them, in groups that move apart, empty and fill up again (pastes of many hits
  // make one group too large, deletions of many lines empty some).
  it.each([
    ['a few hits', 40, (i: number) => (i % 3 === 0 ? `foo ${i} Foo` : i % 5 === 0 ? '' : `x${i}fo`), ['o', 'f', '\n', 'foo\nfoo', 'FOO', 'x\n\ny', ''], 3],
    ['thousands of hits', 900, (i: number) => (i % 7 === 0 ? 'x' : 'foo Foo'), ['\n', 'o', 'foo', 'foo\n'.repeat(700), '\n\n\n', ''], 400],
  ])('keeps %s equal to a whole scan through typing, Enter, joins, pastes and undo', (_, count, lineAt, pieces, span) => {
    const buffer = RopeBuffer.fromString(Array.from({ length: count }, (_, i) => lineAt(i)).join('\n'));
    const matches = follow(buffer, 'foo', false).hits.list;
    const rand = seededRandom(7);
    for (let step = 0; step < 400; step++) {
      const line = rand(buffer.lineCount);
      const col = rand(buffer.getLine(line).length + 1);
      if (rand(3) === 0) {
        const toLine = Math.min(buffer.lineCount - 1, line + rand(rand(4) === 0 ? span : 3));
        buffer.applyEdit({ kind: 'delete', from: { line, col }, to: { line: toLine, col: rand(buffer.getLine(toLine).length + 1) } });
      } else {
        buffer.applyEdit({ kind: 'insert', at: { line, col }, text: pieces[rand(pieces.length)] });
      }
      if (step % 50 === 49) while (buffer.undo());
      expect(plain(matches), `step ${step}`).toEqual(scanMatches(buffer, 'foo', false));
    }
  });

  // Tens of thousands of hits make groups in several blocks, which move by their shift: Enter and BackSpace
  // at the top, in the groups of one block and of the next, and a deletion across blocks.
  it('keeps tens of thousands of hits in several blocks of groups equal to a whole scan', () => {
    const buffer = RopeBuffer.fromString(Array.from({ length: 25_000 }, (_, i) => (i % 9 === 0 ? `x${i}` : 'foo Foo')).join('\n'));
    const matches = follow(buffer, 'foo', false).hits.list;
    const enter = (line: number) => buffer.applyEdit({ kind: 'insert', at: { line, col: 3 }, text: '\n' });
    const join = (line: number) => buffer.applyEdit({ kind: 'delete', from: { line, col: 3 }, to: { line: line + 1, col: 0 } });
    const key = (m: FindMatch) => `${m.line}:${m.startCol}:${m.endCol}`;
    const check = () => expect(matches.map(key).join()).toBe(scanMatches(buffer, 'foo', false).map(key).join());
    for (const line of [0, 9_000, 9_300, 20_000]) {
      for (let k = 0; k < 30; k++) enter(line);
      check();
      for (let k = 0; k < 20; k++) join(line);
      check();
    }
    buffer.applyEdit({ kind: 'delete', from: { line: 5_000, col: 2 }, to: { line: 19_000, col: 1 } });
    check();
    enter(0);
    enter(6_000);
    check();
  });

  it('keeps every record of the list when an edit leaves as many hits, at the first and the last block', () => {
    const buffer = RopeBuffer.fromString(Array.from({ length: 25_000 }, (_, i) => (i % 9 === 0 ? `x${i}` : 'foo Foo')).join('\n'));
    const matches = follow(buffer, 'foo', false).hits.list;
    const records = [...matches];
    const key = (m: FindMatch) => `${m.line}:${m.startCol}:${m.endCol}`;
    const last = buffer.lineCount - 1;
    // A letter before the hits of a line, Enter after them, and both taken back: the same hits, moved.
    for (const line of [1, 2, last - 1, last]) {
      buffer.applyEdit({ kind: 'insert', at: { line, col: 0 }, text: 'a' });
      expect(matches.map(key).join()).toBe(scanMatches(buffer, 'foo', false).map(key).join());
      buffer.applyEdit({ kind: 'insert', at: { line, col: buffer.getLine(line).length }, text: '\n' });
      buffer.applyEdit({ kind: 'delete', from: { line, col: 0 }, to: { line, col: 1 } });
      expect(matches.map(key).join()).toBe(scanMatches(buffer, 'foo', false).map(key).join());
      buffer.undo();
    }
    expect(matches.every((m, i) => m === records[i])).toBe(true);
    expect(matches.map(key).join()).toBe(scanMatches(buffer, 'foo', false).map(key).join());
  });

  it('moves the hits below an inserted line break without scanning them', () => {
    const buffer = RopeBuffer.fromString('a\nfoo\nb\nfoo');
    const matches = follow(buffer, 'foo', true).hits.list;
    const below = matches[1];
    buffer.applyEdit({ kind: 'insert', at: { line: 0, col: 1 }, text: '\n\n' });
    expect(plain(matches)).toEqual([hit(3, 0, 3), hit(5, 0, 3)]);
    expect(matches[1]).toBe(below); // the same record, moved
  });

  it('takes a paste of many hits', () => {
    const buffer = RopeBuffer.fromString('end foo');
    const matches = follow(buffer, 'foo', true).hits.list;
    buffer.applyEdit({ kind: 'insert', at: { line: 0, col: 0 }, text: 'foo foo\n'.repeat(20_000) });
    expect(matches.length).toBe(40_001);
    expect(plain(matches.slice(39_999))).toEqual([hit(19_999, 4, 7), hit(20_000, 4, 7)]);
  });
});

describe('replace', () => {
  it("replaces the active 'cat' by 'dog' and leaves the caret after it; undo takes the insert back first", () => {
    const buffer = RopeBuffer.fromString('cat cat');
    const [first] = scanMatches(buffer, 'cat', false);
    expect(replaceMatch(buffer, first, 'dog')).toEqual({ line: 0, col: 3 });
    expect(buffer.toString()).toBe('dog cat');
    const after = TrackedHits.scan(buffer, 'cat', false);
    expect(after.list.map((m) => hit(m.line, m.startCol, m.endCol))).toEqual([hit(0, 4, 7)]);
    expect(after.activeIndex({ line: 0, col: 3 })).toBe(0);
    buffer.undo();
    expect(buffer.toString()).toBe(' cat');
    buffer.undo();
    expect(buffer.toString()).toBe('cat cat');
  });

  it('removes the hit with an empty replacement', () => {
    const buffer = RopeBuffer.fromString('a cat b');
    expect(replaceMatch(buffer, hit(0, 2, 5), '')).toEqual({ line: 0, col: 2 });
    expect(buffer.toString()).toBe('a  b');
  });

  it("replaces all 'a' by 'bb', the last first, the caret after the first", () => {
    const buffer = RopeBuffer.fromString('a a\na');
    const hits = scanMatches(buffer, 'a', false);
    expect(hits).toHaveLength(3);
    expect(replaceMatches(buffer, hits, 'bb')).toEqual({ line: 0, col: 2 });
    expect(buffer.toString()).toBe('bb bb\nbb');
    expect(scanMatches(buffer, 'a', false)).toEqual([]);
    // Undo takes the replacements back starting with the first hit of the text.
    buffer.undo();
    expect(buffer.toString()).toBe(' bb\nbb');
  });

  it('replaces every hit even while a listener edits the list it was given', () => {
    const buffer = RopeBuffer.fromString('x x x');
    const hits = scanMatches(buffer, 'x', true);
    buffer.subscribe((change) => change.kind === 'replace' && hits.splice(0, hits.length));
    replaceMatches(buffer, hits, 'yy');
    expect(buffer.toString()).toBe('yy yy yy');
  });
});

describe('seeding the query', () => {
  const buffer = RopeBuffer.fromString('one word\nnext');
  it.each([
    [{ anchor: { line: 0, col: 4 }, head: { line: 0, col: 8 } }, 'word'],
    [{ anchor: { line: 0, col: 8 }, head: { line: 0, col: 4 } }, 'word'],
    [{ anchor: { line: 0, col: 4 }, head: { line: 0, col: 4 } }, null],
    [{ anchor: { line: 0, col: 4 }, head: { line: 1, col: 2 } }, null],
  ])('%j gives %j', (sel, query) => {
    expect(oneLineSelectionText(buffer, sel)).toBe(query);
  });
});

describe('reveal search', () => {
  it("finds 'Hello' in the fourth line 'say hello' at columns 4 to 9", () => {
    const buffer = RopeBuffer.fromString('a\nb\nc\nsay hello\nhello');
    expect(firstOccurrence(buffer, 'Hello')).toEqual(hit(3, 4, 9));
    expect(firstOccurrence(buffer, 'nowhere')).toBeNull();
    expect(firstOccurrence(buffer, '')).toBeNull();
    expect(firstOccurrence(RopeBuffer.fromString('İ hello'), 'HELLO')).toEqual(hit(0, 2, 7));
  });
});

describe('hit rectangles', () => {
  // One cell is 1 px wide, a double cell 2 px; rows 6 cells wide.
  const metrics = { chWidth: 1, cjkWidth: 2, tabSize: TABSIZE };
  function view(text: string, width: number): WrapView {
    const buffer = RopeBuffer.fromString(text);
    const wrapStarts = Array.from({ length: buffer.lineCount }, (_, i) => computeWrapStarts(buffer.getLine(i), width, metrics));
    return { buffer, rows: lineRows(wrapStarts), metrics };
  }
  /** The mounted rows [first, end) of a view, as the window holds them. */
  function rowsOf(v: WrapView, first: number, end: number): LineSpanRow[] {
    const rows: LineSpanRow[] = [];
    for (let line = 0; line < v.rows.length; line++) {
      const text = v.buffer.getLine(line);
      const starts = v.rows.get(line)!;
      starts.forEach((startCol, sub) => {
        const yRow = v.rows.sumBefore(line) + sub;
        const end_ = sub + 1 < starts.length ? starts[sub + 1] : text.length;
        if (yRow >= first && yRow < end) rows.push({ line, yRow, startCol, text: text.slice(startCol, end_), lineText: text });
      });
    }
    return rows;
  }
  const spansOf = (hits: readonly FindMatch[], v: WrapView, first: number, end: number) => computeFindSpans(hits, rowsOf(v, first, end), v.metrics, new NearSearch());

  it('gives a hit that a soft wrap cuts one rectangle per row', () => {
    // 'aaaa bbbb' wraps at 6 into 'aaaa ' and 'bbbb'.
    const v = view('x\naaaa bbbb', 6);
    expect(spansOf([hit(1, 2, 7)], v, 0, 10)).toEqual([
      { row: 1, x0: 2, x1: 5 },
      { row: 2, x0: 0, x1: 2 },
    ]);
    // Rows mounted from the middle of the line: the piece on its first row is not drawn.
    expect(spansOf([hit(0, 0, 1), hit(1, 2, 7)], v, 2, 10)).toEqual([{ row: 2, x0: 0, x1: 2 }]);
    // The hit's own rows, mounted or not, give both pieces (the scroll that shows a hit measures them); a hit
    // on one row, at either end of the wrap, gets that row alone.
    expect(hitSpans(hit(1, 2, 7), hitRows(hit(1, 2, 7), v), v.metrics)).toEqual([
      { row: 1, x0: 2, x1: 5 },
      { row: 2, x0: 0, x1: 2 },
    ]);
    expect(hitRows(hit(1, 0, 5), v).map((r) => [r.yRow, r.text])).toEqual([[1, 'aaaa '], [2, 'bbbb']]);
    expect(hitSpans(hit(1, 0, 5), hitRows(hit(1, 0, 5), v), v.metrics)).toEqual([{ row: 1, x0: 0, x1: 5 }]);
    expect(hitRows(hit(1, 6, 9), v).map((r) => r.yRow)).toEqual([2]);
  });

  it('gives the active hit the rectangles it has among all hits, and none off the mounted rows', () => {
    const v = view('x a\naaaa bbbb\na\nb', 6);
    const hits = scanMatches(v.buffer as RopeBuffer, 'a', false);
    for (const [first, end] of [[0, 10], [2, 4], [1, 2], [4, 5], [0, 0]]) {
      const all = spansOf(hits, v, first, end);
      const rows = rowsOf(v, first, end);
      expect(hits.flatMap((h) => hitSpans(h, rows, v.metrics))).toEqual(all);
    }
  });

  it('measures double-width cells and keeps to the mounted rows', () => {
    const v = view('한국어 foo\nfoo\nfoo', 40);
    const hits = scanMatches(v.buffer as RopeBuffer, 'foo', false);
    expect(spansOf(hits, v, 0, 3)).toEqual([
      { row: 0, x0: 7, x1: 10 },
      { row: 1, x0: 0, x1: 3 },
      { row: 2, x0: 0, x1: 3 },
    ]);
    expect(spansOf(hits, v, 1, 2)).toEqual([{ row: 1, x0: 0, x1: 3 }]);
    expect(spansOf(hits, v, 2, 2)).toEqual([]);
  });

  // The rows kept from the window before must show what a fresh measure shows: rows moved by Enter and joins,
  // lines changed, soft-wrapped rows, a window that moved, another wrap width, another query (a new list) and
  // other metrics; a window that shows the same gives the same list.
  it('keeps rectangles from one window to the next only where a fresh measure gives the same', () => {
    const buffer = RopeBuffer.fromString(
      Array.from({ length: 30 }, (_, i) => (i % 4 === 0 ? 'ab ab ab ab' : i % 4 === 1 ? `a${i}\tb a` : 'x a')).join('\n'),
    );
    let query = 'a';
    let tracked = follow(buffer, query, false);
    const memo = new FindSpanMemo();
    let m = metrics;
    let width = 6;
    const rand = seededRandom(5);
    for (let step = 0; step < 300; step++) {
      const line = rand(buffer.lineCount);
      const at = { line, col: rand(buffer.getLine(line).length + 1) };
      const kind = rand(7);
      if (kind <= 1) buffer.applyEdit({ kind: 'insert', at, text: '\n' });
      else if (kind === 2 && line > 0) buffer.applyEdit({ kind: 'delete', from: { line: line - 1, col: buffer.getLine(line - 1).length }, to: { line, col: 0 } });
      else if (kind === 3) buffer.applyEdit({ kind: 'insert', at, text: 'ab'[rand(2)] });
      else if (kind === 4) {
        tracked.stop();
        tracked = follow(buffer, (query = query === 'a' ? 'ab' : 'a'), false);
      }
      else if (kind === 5) m = { ...m, chWidth: 3 - m.chWidth };
      else if (kind === 6) width = 15 - width;
      const v = view(Array.from({ length: buffer.lineCount }, (_, i) => buffer.getLine(i)).join('\n'), width);
      const first = rand(6);
      const rows = rowsOf(v, first, first + 16);
      const shown = memo.rows(tracked.hits.list, rows, m);
      const spans = shown.flatMap(({ row, xs }) => xs.flatMap((x0, i) => (i % 2 === 0 ? [{ row, x0, x1: xs[i + 1] }] : [])));
      expect(spans, `step ${step}`).toEqual(computeFindSpans(scanMatches(buffer, query, false), rows, m, new NearSearch()));
      // The same window again: the same list, so that the layer is not updated.
      expect(memo.rows(tracked.hits.list, rows, m)).toBe(shown);
    }
  });

  // Many hits on a row, measured in one walk, against each hit measured on its own: tabs, whose width
  // depends on the x before them, wide cells, clusters of several units and soft wraps.
  it.each<[string, string, number, string]>([
    ['plain text', 'a bca ab  a', 40, 'a'],
    ['tabs between hits', 'a\tb\ta\t\tab\ta', 40, 'a'],
    ['wide cells and clusters', '한a👍🏽a e\u0301a 🇰🇷a한a', 40, 'a'],
    ['hits cut by soft wraps', 'ab ab ab ab ab ab ab ab', 7, 'ab'],
    ['several lines of hits', 'xa\tya\nza a\n\ta', 40, 'a'],
  ])('measures every hit as its own walk would: %s', (_name, text, width, query) => {
    const v = view(text, width);
    const hits = scanMatches(v.buffer as RopeBuffer, query, false);
    // Each piece of each hit on its own: the row's pixels up to the piece's columns.
    const alone = hits.flatMap((h) => {
      const text = v.buffer.getLine(h.line);
      const starts = v.rows.get(h.line)!;
      return starts.flatMap((start, sub) => {
        const end = sub + 1 < starts.length ? starts[sub + 1] : text.length;
        const [s0, s1] = [Math.max(start, h.startCol), Math.min(end, h.endCol)];
        if (s1 <= s0) return [];
        const row = text.slice(start, end);
        return [{ row: v.rows.sumBefore(h.line) + sub, x0: visualPx(row, s0 - start, metrics), x1: visualPx(row, s1 - start, metrics) }];
      });
    });
    expect(alone.length).toBeGreaterThan(hits.length - 1);
    expect(spansOf(hits, v, 0, 100)).toEqual(alone);
  });
});
