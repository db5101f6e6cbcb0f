import { describe, expect, it } from 'vitest';
import { type MdTokenRange, tokenizeMarkdownRanges } from './markdown';

/** Each range as its text and its style letters: b bold, u underline, s strike. */
function show(line: string): string[] {
  return tokenizeMarkdownRanges(line).map(
    (r: MdTokenRange) =>
      `${line.slice(r.startCol, r.endCol)}|${r.bold ? 'b' : ''}${r.underline ? 'u' : ''}${r.strike ? 's' : ''}`,
  );
}

describe('tokenizeMarkdownRanges', () => {
  it.each([
    ['', []],
    ['# Title', ['# Title|b']],
    ['### x', ['### x|b']],
    ['#### x', ['#### x|']],
    ['#x', ['#x|']],
    ['a **b** c', ['a |', '**b**|b', ' c|']],
    ['**a', ['**a|']],
    ['****', ['****|']],
    ['~~a __b__ c~~', ['~~a __b__ c~~|s']],
    ['# __u__', ['# |b', '__u__|bu']],
    ['**a** **b**', ['**a**|b', ' |', '**b**|b']],
    ['__a__~~b~~', ['__a__|u', '~~b~~|s']],
    // The first closer decides: four asterisks leave nothing between, so the span opens one column later.
    ['****x**', ['*|', '***x**|b']],
    ['## **x** y', ['## |b', '**x**|b', ' y|b']],
  ])('%j', (line, expected) => {
    expect(show(line)).toEqual(expected);
  });

  it('covers every line whole, without gaps or overlaps', () => {
    const lines = ['a **b __c__ d** ~~e', '~~~~~~', '**__**__', 'x ~~ y ~~ z **', '#  ** **'];
    for (const line of lines) {
      let col = 0;
      for (const r of tokenizeMarkdownRanges(line)) {
        expect(r.startCol, line).toBe(col);
        expect(r.endCol, line).toBeGreaterThan(r.startCol);
        col = r.endCol;
      }
      expect(col, line).toBe(line.length);
    }
  });

  it('finds a span after a delimiter that never closes', () => {
    expect(show('**x ~~a~~ __')).toEqual(['**x |', '~~a~~|s', ' __|']);
  });
});
