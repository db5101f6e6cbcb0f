// The range a double-click selects. It works on single code units, without the grapheme segmenter.

export type CharClass = 'word' | 'ws' | 'other';

const WORD_UNIT = /^[\p{L}\p{N}_]$/u;

/** The class of one code unit. A surrogate half is "other", and so is a missing unit. */
export function charClass(unit: string | undefined): CharClass {
  if (unit === ' ' || unit === '\t') return 'ws';
  return unit !== undefined && WORD_UNIT.test(unit) ? 'word' : 'other';
}

/**
 * The run of units of one class around `col`. A column at or past the end takes the last unit, so a
 * double-click after a word still selects it. An empty line gives an empty range.
 */
export function wordAt(line: string, col: number): { start: number; end: number } {
  if (line.length === 0) return { start: 0, end: 0 };
  const i = Math.max(0, Math.min(col, line.length - 1));
  const cls = charClass(line[i]);
  let start = i;
  while (start > 0 && charClass(line[start - 1]) === cls) start--;
  let end = i + 1;
  while (end < line.length && charClass(line[end]) === cls) end++;
  return { start, end };
}
