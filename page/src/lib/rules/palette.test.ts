import { afterEach, describe, expect, it, vi } from 'vitest';
import type { SearchHit } from '../client/ipc';
import { RopeBuffer } from '../editor/buffer/RopeBuffer';
import { firstOccurrence } from '../editor/find';
import { type OpenTab, dropBuffer, registerBuffer } from '../stores/tabs';
import { LiveTexts, buildLiveHit, mergeHits } from './palette';

const tab = (id: string, title = id): OpenTab => ({ id, title, mode: 'rope', mtimeMs: 42 });
const opened: string[] = [];
function open(id: string, text: string, title = id): OpenTab {
  registerBuffer(id, RopeBuffer.fromString(text, id, 1));
  opened.push(id);
  return tab(id, title);
}
afterEach(() => opened.splice(0).forEach(dropBuffer));

const hostHit = (id: string): SearchHit => ({ id, title: id, mtimeMs: 1, score: 1.5, snippet: null });

describe('buildLiveHit', () => {
  it('finds a query at position 10 with no leading ellipsis and 10 units before it', () => {
    const hit = buildLiveHit(open('n1', '0123456789Needle and then some more text that runs on for a while'), 'needle');
    expect(hit).toEqual({
      id: 'n1',
      title: 'n1',
      mtimeMs: 42,
      score: 0,
      snippet: {
        before: '0123456789',
        matched: 'Needle',
        after: ' and then some more text that runs on fo',
        prefixEllipsis: false,
        suffixEllipsis: true,
      },
    });
  });

  it('keeps 40 units of context on each side across line breaks, counting each break', () => {
    const text = 'a'.repeat(50) + '\n' + 'b'.repeat(9) + 'hit' + 'c'.repeat(5) + '\n\t' + 'd'.repeat(50);
    const { snippet } = buildLiveHit(open('n2', text), 'HIT')!;
    expect(snippet!.before).toBe('a'.repeat(30) + '\n' + 'b'.repeat(9));
    expect(snippet!.after).toBe('c'.repeat(5) + '\n\t' + 'd'.repeat(33));
    expect([snippet!.prefixEllipsis, snippet!.suffixEllipsis]).toEqual([true, true]);
  });

  it('gives the stored text of a match that follows an İ', () => {
    const hit = buildLiveHit(open('n4', 'İİ Cat!'), 'cat')!;
    expect(hit.snippet).toMatchObject({ before: 'İİ ', matched: 'Cat', after: '!', suffixEllipsis: false });
  });

  it('has no hit without a buffer or an occurrence, and titles an empty title "Untitled"', () => {
    expect(buildLiveHit(tab('missing'), 'x')).toBeNull();
    expect(buildLiveHit(open('n5', 'nothing here'), 'needle')).toBeNull();
    expect(buildLiveHit(open('n6', 'needle', ''), 'needle')!.title).toBe('Untitled');
  });
});

describe('mergeHits', () => {
  it('puts three live hits before the host hits, drops the two for open notes and keeps 30', () => {
    const host = Array.from({ length: 30 }, (_, i) => hostHit(`h${i}`));
    const open = new Set(['h3', 'h7', 'live1', 'live2', 'live3']);
    const live = ['live1', 'live2', 'live3'].map(hostHit);
    const merged = mergeHits(live, host, open);
    expect(merged).toHaveLength(30);
    expect(merged.slice(0, 3).map((h) => h.id)).toEqual(['live1', 'live2', 'live3']);
    const rest = host.filter((h) => h.id !== 'h3' && h.id !== 'h7').slice(0, 27);
    expect(merged.slice(3)).toEqual(rest);
  });

  it('drops the host hit of an open note whose live text no longer matches', () => {
    expect(mergeHits([], [hostHit('a'), hostHit('b')], new Set(['a']))).toEqual([hostHit('b')]);
  });
});

describe('LiveTexts', () => {
  const text = ['intro', 'ΣΑΣΑ x', 'Σ sigma ΑΣ end', 'the needle', 'a needle and a needlework', 'İ needles', 'tail'].join('\n');

  // Over a thousand lines, kept in several pieces: hits on the first and last lines of a piece, and empty lines.
  const long = Array.from({ length: 1500 }, (_, i) =>
    i % 9 === 0 ? '' : [511, 512, 1023, 1024].includes(i) ? `Needle at ${i}` : i === 1499 ? 'needle at the end' : `line ${i}`,
  ).join('\n');

  // Each run is one showing of the palette: every answer must be the one a fresh search gives.
  it.each([
    ['a longer query from its predecessor on', text, ['ne', 'nee', 'needle', 'needlew', 'needlework']],
    ['a query found nowhere, then longer ones', text, ['zz', 'zzz', 'needle']],
    ['queries that do not hold the last one', text, ['needles', 'needle', 'tail', 'intro', 'i']],
    ['cases and the longer lower case of İ', text, ['NEEDLE', 'İ', 'i̇ n', 'İ NEEDLES']],
    ['a final sigma, whose lower case changes with what follows', text, ['ΑΣ', 'ΑΣΑ', 'αΣ', 'ΑΣ E', 'σ']],
    ['a line break, which no line holds', text, ['e\nt', 'needle']],
    ['the same query again, found and found nowhere', text, ['needle', 'needle', 'zz', 'zz', 'NEEDLE', 'needle']],
    ['hits at the ends of pieces', long, ['needle', 'needle at 5', 'needle at 51', 'needle at 512', 'needle at 1', 'needle at 102', 'needle at 1024', 'needle at']],
    ['from piece to piece', long, ['at 1', 'at 10', 'at 1024', 'at t', 'the end', 'line 1498', 'line 7', 'line 1']],
  ])('%s', (_, text, queries) => {
    const buffer = RopeBuffer.fromString(text);
    const texts = new LiveTexts();
    for (const q of queries) expect([q, texts.firstOccurrence(buffer, q)]).toEqual([q, firstOccurrence(buffer, q)]);
    texts.clear();
  });

  it('keeps the texts ahead of the first search, and stops when cleared', () => {
    vi.useFakeTimers();
    try {
      const reads = (buffer: RopeBuffer) => {
        const counter = { n: 0 };
        const getLine = buffer.getLine.bind(buffer);
        buffer.getLine = (i: number) => (counter.n++, getLine(i));
        return counter;
      };
      const warmed = RopeBuffer.fromString(long);
      const expected = firstOccurrence(warmed, 'needle at the end');
      const texts = new LiveTexts();
      texts.warm([warmed]);
      vi.runAllTimers();
      const read = reads(warmed);
      // Only the line found is read, for its columns.
      expect(texts.firstOccurrence(warmed, 'needle at the end')).toEqual(expected);
      expect(read.n).toBe(1);
      texts.clear();

      const cold = RopeBuffer.fromString(long);
      texts.warm([cold]);
      texts.clear();
      vi.runAllTimers();
      const coldRead = reads(cold);
      expect(texts.firstOccurrence(cold, 'needle at the end')).toEqual(expected);
      expect(coldRead.n).toBeGreaterThan(1000);
      texts.clear();
    } finally {
      vi.useRealTimers();
    }
  });

  it('looks a typed query up after the next frame, the last one only, and not while keeping the texts', async () => {
    vi.useFakeTimers();
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback));
    const draw = async () => {
      for (const callback of frames.splice(0)) callback(performance.now());
      await vi.advanceTimersByTimeAsync(0);
    };
    try {
      const buffer = RopeBuffer.fromString(long);
      const other = RopeBuffer.fromString(text);
      const expected = firstOccurrence(buffer, 'needle at the end');
      const texts = new LiveTexts();
      const looked = vi.spyOn(texts, 'firstOccurrence');
      texts.lookAhead([buffer, other], 'needle at');
      texts.lookAhead([buffer, other], 'needle at the end');
      await vi.advanceTimersByTimeAsync(50);
      expect(looked).not.toHaveBeenCalled();
      await draw();
      expect(looked.mock.calls).toEqual([
        [buffer, 'needle at the end'],
        [other, 'needle at the end'],
      ]);
      // The search after the pause reads only the line found, for its columns.
      let reads = 0;
      const getLine = buffer.getLine.bind(buffer);
      buffer.getLine = (i: number) => (reads++, getLine(i));
      expect(texts.firstOccurrence(buffer, 'needle at the end')).toEqual(expected);
      expect(reads).toBe(1);

      // Nothing is looked up for an emptied query, after clear(), or while the texts are still being kept.
      looked.mockClear();
      texts.lookAhead([buffer], '');
      texts.lookAhead([other], 'tail');
      texts.clear();
      texts.warm([RopeBuffer.fromString(long)]);
      texts.lookAhead([buffer], 'needle');
      await draw();
      await vi.runAllTimersAsync();
      expect(looked).not.toHaveBeenCalled();
      texts.clear();
    } finally {
      vi.useRealTimers();
      vi.unstubAllGlobals();
    }
  });

  it('searches a changed text afresh', () => {
    const buffer = RopeBuffer.fromString(text);
    const texts = new LiveTexts();
    expect(texts.firstOccurrence(buffer, 'zz')).toBeNull();
    expect(texts.firstOccurrence(buffer, 'needle')?.line).toBe(3);
    buffer.applyEdit({ kind: 'insert', at: { line: 0, col: 0 }, text: 'needle zz ' });
    expect(texts.firstOccurrence(buffer, 'needle')).toEqual({ line: 0, startCol: 0, endCol: 6 });
    expect(texts.firstOccurrence(buffer, 'zz')).toEqual({ line: 0, startCol: 7, endCol: 9 });
    buffer.applyEdit({ kind: 'delete', from: { line: 0, col: 0 }, to: { line: 4, col: 0 } });
    expect(texts.firstOccurrence(buffer, 'needle')).toEqual({ line: 0, startCol: 2, endCol: 8 });
    texts.clear();
    // Forgotten: a change after clear() reaches nothing kept.
    buffer.applyEdit({ kind: 'insert', at: { line: 0, col: 0 }, text: 'x\n' });
    expect(texts.firstOccurrence(buffer, 'needle')).toEqual(firstOccurrence(buffer, 'needle'));
  });
});
