import { describe, expect, it } from 'vitest';
import type { Pos } from './buffer/Buffer';
import { caretInTyped } from './typeAhead';

describe('caretInTyped', () => {
  it.each([
    [{ line: 3, col: 4 }, 'abc', 3, { line: 3, col: 7 }],
    [{ line: 3, col: 4 }, 'abc', 1, { line: 3, col: 5 }],
    [{ line: 3, col: 4 }, 'ab\ncd\nef', 8, { line: 5, col: 2 }],
    [{ line: 3, col: 4 }, 'ab\ncd\nef', 3, { line: 4, col: 0 }],
    [{ line: 3, col: 4 }, 'ab\ncd\nef', 2, { line: 3, col: 6 }],
  ])('from %j, %j, caret %i: %j', (from: Pos, text: string, caret: number, expected: Pos) => {
    expect(caretInTyped(from, text, caret)).toEqual(expected);
  });
});
