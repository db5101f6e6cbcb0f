import { describe, expect, it } from 'vitest';
import { RopeBuffer } from './buffer/RopeBuffer';
import { measureSelection, selectionCharLength, selectionCharLengthNoWs, statusOf } from './status';

const sel = (al: number, ac: number, hl: number, hc: number) => ({ anchor: { line: al, col: ac }, head: { line: hl, col: hc } });

describe('selection size', () => {
  it('(0, 2) to (2, 1) over abcd, ef, gh is 7 characters, 5 without white space', () => {
    const buffer = RopeBuffer.fromString('abcd\nef\ngh');
    const status = (s: ReturnType<typeof sel>) => statusOf(measureSelection(buffer, s, null));
    expect(status(sel(0, 2, 2, 1))).toEqual({ line: 2, col: 1, selectionChars: 7, selectionCharsNoWs: 5 });
    expect(status(sel(2, 1, 0, 2))).toEqual({ line: 0, col: 2, selectionChars: 7, selectionCharsNoWs: 5 });
  });

  it.each<[string, string, number, number]>([
    ['an empty selection', 'a b', 0, 0],
    ['ASCII white space and CR', 'a \t\r\v\fb', 7, 2],
    ['Unicode spaces and U+FEFF', 'a\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000\ufeffb', 12, 2],
    ['U+0085 and U+200B are not white space', 'a\u0085\u200b', 3, 3],
    ['a surrogate pair counts two units', '\u{1F600}', 2, 2],
  ])('%s', (_name, line, chars, noWs) => {
    const buffer = RopeBuffer.fromString(line);
    const s = chars === 0 ? sel(0, 1, 0, 1) : sel(0, 0, 0, line.length);
    expect(selectionCharLength(buffer, s)).toBe(chars);
    expect(selectionCharLengthNoWs(buffer, s)).toBe(noWs);
  });

  it('counts each line break as one, and empty lines in between', () => {
    const buffer = RopeBuffer.fromString('ab\n\n  \ncd');
    expect(selectionCharLength(buffer, sel(0, 1, 3, 1))).toBe(1 + 1 + 1 + 3 + 1);
    expect(selectionCharLengthNoWs(buffer, sel(0, 1, 3, 1))).toBe(2);
  });
});

describe('measureSelection', () => {
  it('a moving head gives the sizes a fresh count gives, across the anchor too', () => {
    const buffer = RopeBuffer.fromString('ab cd\n\n e f\ngh  ij\nk');
    const heads = [
      [0, 4],
      [2, 1],
      [3, 6],
      [3, 2],
      [1, 0],
      [0, 0],
      [0, 2],
      [4, 1],
      [2, 3],
    ];
    let m = measureSelection(buffer, sel(2, 2, 2, 2), null);
    for (const [line, col] of heads) {
      const s = sel(2, 2, line, col);
      m = measureSelection(buffer, s, m);
      expect(statusOf(m)).toEqual(statusOf(measureSelection(buffer, s, null)));
    }
    // A new anchor starts the count again.
    m = measureSelection(buffer, sel(0, 0, 4, 1), m);
    expect(statusOf(m)).toMatchObject({ selectionChars: 20, selectionCharsNoWs: 11 });
  });
});
