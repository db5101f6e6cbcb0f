import { describe, expect, it } from 'vitest';
// The same vectors run against the host's rule: both sides must give one title for one text.
import vectors from '../../../../tests/vectors/title.json';
import { firstLineTitle } from './title';

describe('firstLineTitle', () => {
  it.each(vectors)('$note', ({ text, title }) => {
    expect(firstLineTitle(text)).toBe(title);
  });

  it('uses the given fallback for an empty title', () => {
    expect(firstLineTitle('## \n', 'Fallback')).toBe('Fallback');
    expect(firstLineTitle('x', 'Fallback')).toBe('x');
  });

  it('cuts 130 astral characters to 120 without a half character', () => {
    const title = firstLineTitle('\u{1F600}'.repeat(130));
    expect(title).toBe('\u{1F600}'.repeat(120));
    expect(title.length).toBe(240);
  });

  it('reads only the first line of a long text', () => {
    expect(firstLineTitle(`# Head\n${'x'.repeat(1_000_000)}`)).toBe('Head');
    expect(firstLineTitle(' '.repeat(100_000) + 'x' + ' '.repeat(100_000))).toBe('x');
  });
});
