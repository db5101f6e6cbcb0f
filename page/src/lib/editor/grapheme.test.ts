import { afterEach, describe, expect, it, vi } from 'vitest';
import { graphemes, nextGrapheme, prevGrapheme } from './grapheme';

const FLAG = '\u{1F1F0}\u{1F1F7}'; // two regional indicators, four units
const FAMILY = '\u{1F468}\u200D\u{1F469}\u200D\u{1F467}'; // joined by zero-width joiners, eight units
const E_ACUTE = 'e\u0301';
const GA_K = '\uac00\u11a8'; // Hangul syllable with a trailing jamo: one cluster

const clusters = (text: string) => graphemes(text).map((g) => g.text);

describe('grapheme boundaries with the segmenter', () => {
  it.each([
    ['flag', `a${FLAG}b`, ['a', FLAG, 'b']],
    ['family', `${FAMILY}x`, [FAMILY, 'x']],
    ['combining mark', `${E_ACUTE}${E_ACUTE}`, [E_ACUTE, E_ACUTE]],
    ['CR LF', 'a\r\nb', ['a', '\r\n', 'b']],
    ['lone CR', 'a\rb', ['a', '\r', 'b']],
    ['syllable with trailing jamo', `${GA_K}\uac00`, [GA_K, '\uac00']],
    ['conjoining jamo', '\u1100\u1161\u11a8x', ['\u1100\u1161\u11a8', 'x']],
    ['variation selector', 'a\u2764\ufe0fb', ['a', '\u2764\ufe0f', 'b']],
    ['keycap', '#\ufe0f\u20e3!', ['#\ufe0f\u20e3', '!']],
    ['plain text', 'ab 한글 中文', ['a', 'b', ' ', '한', '글', ' ', '中', '文']],
  ])('%s', (_name, text, expected) => {
    expect(clusters(text)).toEqual(expected);
  });

  it('steps over whole clusters', () => {
    const text = `a${FLAG}${FAMILY}`;
    expect(nextGrapheme(text, 1)).toBe(5);
    expect(prevGrapheme(text, 5)).toBe(1);
    expect(nextGrapheme(text, 5)).toBe(13);
    expect(prevGrapheme(text, 13)).toBe(5);
    expect([nextGrapheme(text, 13), nextGrapheme(text, 20)]).toEqual([13, 13]);
    expect([prevGrapheme(text, 0), prevGrapheme(text, -2)]).toEqual([0, 0]);
  });

  it('steps back from past the end to the last cluster, and to 0 when there is none', () => {
    expect([prevGrapheme(`a${FLAG}`, 9), prevGrapheme('', 5)]).toEqual([1, 0]);
  });

  it('takes a column inside a cluster as the start of a new one', () => {
    // From the middle of the flag: the second indicator alone is a cluster.
    expect(nextGrapheme(`${FLAG}x`, 2)).toBe(4);
  });

  it('agrees with segmenting the whole text at every column', () => {
    const segmenter = new Intl.Segmenter(undefined, { granularity: 'grapheme' });
    const alphabet = [
      'a', ' ', '\t', '\r', '\n', '.', '가', '\u11a8', '\u1100', '\u1161', '中', '\u0301', '\u200d', '\ufe0f',
      '\u{1F1F0}', '\u{1F1F7}', '\u{1F468}', '\u2764', '\u0600', '\ud800', '\udc00', 'ก', '\u0e33', 'क', '\u094d',
    ];
    let seed = 12345;
    const random = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
    for (let round = 0; round < 400; round++) {
      let text = '';
      const length = 1 + Math.floor(random() * 14);
      for (let i = 0; i < length; i++) text += alphabet[Math.floor(random() * alphabet.length)];
      const reference = [...segmenter.segment(text)].map((s) => s.segment);
      expect(clusters(text), JSON.stringify(text)).toEqual(reference);
      // Two walks taking turns, as the wrap of one line and the caret in another may.
      const other = text.split('').reverse().join('');
      const walked: [number[], number[]] = [[0], [0]];
      for (let turn = 0; walked[0].at(-1)! < text.length || walked[1].at(-1)! < other.length; turn++) {
        const [t, w] = turn % 2 === 0 ? [text, walked[0]] : [other, walked[1]];
        if (w.at(-1)! < t.length) w.push(nextGrapheme(t, w.at(-1)!));
      }
      const ends = (t: string) => [0, ...[...segmenter.segment(t)].map((s) => s.index + s.segment.length)];
      expect(walked, JSON.stringify(text)).toEqual([ends(text), ends(other)]);
      for (let col = 0; col <= text.length; col++) {
        const rest = [...segmenter.segment(text.slice(col))];
        const before = [...segmenter.segment(text.slice(0, col))];
        const next = col >= text.length ? text.length : col + rest[0].segment.length;
        const prev = col === 0 ? 0 : before[before.length - 1].index;
        expect([nextGrapheme(text, col), prevGrapheme(text, col)], `${JSON.stringify(text)} @${col}`).toEqual([
          next,
          prev,
        ]);
      }
    }
  });

});

describe('grapheme boundaries without a segmenter', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.resetModules();
  });

  async function loadWithoutSegmenter() {
    vi.stubGlobal('Intl', Object.create(Intl, { Segmenter: { value: undefined } }));
    vi.resetModules();
    return import('./grapheme');
  }

  it('keeps only surrogate pairs together', async () => {
    const g = await loadWithoutSegmenter();
    expect(g.graphemes(`${E_ACUTE}\u{1F600}x`).map((c) => c.text)).toEqual(['e', '\u0301', '\u{1F600}', 'x']);
    expect(g.nextGrapheme('\u{1F600}', 0)).toBe(2);
    expect(g.nextGrapheme('\ud83d', 0)).toBe(1); // a high half at the end stands alone
    expect(g.prevGrapheme('x\u{1F600}', 3)).toBe(1);
    expect(g.prevGrapheme(E_ACUTE, 2)).toBe(1);
    expect(g.prevGrapheme(FLAG, 4)).toBe(2);
  });
});
