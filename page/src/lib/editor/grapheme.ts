// Grapheme-cluster boundaries: what a reader sees as one character. The caret moves and deletes by these
// steps, and the soft wrap never splits one.
//
// The platform segmenter is slow (a 16 MB note takes seconds), so runs of "plain" units are stepped here
// one unit at a time and only the stretches around other units go through it. A plain unit can never join
// a neighbour into one cluster and carries no context past itself (it is not a mark, joiner, prepended
// character, regional indicator, emoji, conjoining jamo or surrogate), so a boundary between two plain
// units is a boundary whatever surrounds them, and segmenting between two such boundaries gives exactly the
// clusters that segmenting the whole text gives. LF is left out because CR LF is one cluster.

export interface Grapheme {
  col: number;
  text: string;
}

// Made on first use: making it takes 13-19 ms, most of the page's own start before it mounts, and the first
// frame of a note made only of plain units (below) never needs it.
let segmenter: Intl.Segmenter | null | undefined;

function platformSegmenter(): Intl.Segmenter | null {
  if (segmenter === undefined) segmenter = createSegmenter();
  return segmenter;
}

function createSegmenter(): Intl.Segmenter | null {
  try {
    return typeof Intl === 'object' && typeof Intl.Segmenter === 'function'
      ? new Intl.Segmenter(undefined, { granularity: 'grapheme' })
      : null;
  } catch {
    return null;
  }
}

function isPlain(unit: number): boolean {
  return (
    (unit < 0x80 && unit !== 0x0a) ||
    (unit >= 0xac00 && unit <= 0xd7a3) || // Hangul syllables
    (unit >= 0x4e00 && unit <= 0x9fff) // CJK unified ideographs
  );
}

/** Whether a boundary between text[p - 1] and text[p] holds in every context. */
function safeBoundary(text: string, p: number): boolean {
  return isPlain(text.charCodeAt(p - 1)) && isPlain(text.charCodeAt(p));
}

const isHigh = (u: number) => u >= 0xd800 && u <= 0xdbff;
const isLow = (u: number) => u >= 0xdc00 && u <= 0xdfff;

/** Without a segmenter only surrogate pairs are kept whole. */
function fallbackNext(text: string, col: number): number {
  return isHigh(text.charCodeAt(col)) && col + 1 < text.length && isLow(text.charCodeAt(col + 1))
    ? col + 2
    : col + 1;
}

// The clusters of the last stretch that went through the segmenter. A walk over the text asks for the end
// of each cluster in turn; with this, a long stretch (a line of emoji) is segmented once, not once per step.
// Segmenting again from a boundary that the segmenter found gives the clusters that followed it, so the
// remembered ends answer a walk exactly.
let runText = '';
let runEnds: number[] = [];
let runNext = 0; // index in runEnds of the end that a walk asks for next

function segmentedEnd(segmenter: Intl.Segmenter, text: string, col: number): number {
  if (runNext > 0 && runNext < runEnds.length && col === runEnds[runNext - 1] && text === runText) {
    return runEnds[runNext++];
  }
  let end = col + 1;
  while (end < text.length && !safeBoundary(text, end)) end++;
  runText = text;
  runEnds = [];
  for (const s of segmenter.segment(text.slice(col, end))) runEnds.push(col + s.index + s.segment.length);
  runNext = 1;
  return runEnds[0];
}

/**
 * The next cluster boundary after `col`, taking `col` as a cluster start (a column inside a cluster starts a
 * new one); the text's length at or past the end.
 */
export function nextGrapheme(text: string, col: number): number {
  if (col >= text.length) return text.length;
  if (col + 1 === text.length || safeBoundary(text, col + 1)) return col + 1;
  const segmenter = platformSegmenter();
  return segmenter ? segmentedEnd(segmenter, text, col) : fallbackNext(text, col);
}

/** The start of the last cluster of the text before `col`; 0 when `col` is 0 or less. */
export function prevGrapheme(text: string, col: number): number {
  if (col <= 0) return 0;
  // A unit after a boundary that holds in every context is a cluster of its own, with a segmenter or without.
  if (col <= text.length && (col === 1 || safeBoundary(text, col - 1))) return col - 1;
  const segmenter = platformSegmenter();
  if (!segmenter) {
    return col >= 2 && isHigh(text.charCodeAt(col - 2)) && isLow(text.charCodeAt(col - 1)) ? col - 2 : col - 1;
  }
  const end = Math.min(col, text.length);
  if (end === 0) return 0; // a caret past the end of an empty line: no cluster before it
  let start = end - 1;
  while (start > 0 && !safeBoundary(text, start)) start--;
  let last = start;
  for (const s of segmenter.segment(text.slice(start, end))) last = start + s.index;
  return last;
}

/** The clusters of the text in order. */
export function graphemes(text: string): Grapheme[] {
  const out: Grapheme[] = [];
  for (let col = 0, end = 0; col < text.length; col = end) {
    end = nextGrapheme(text, col);
    out.push({ col, text: text.slice(col, end) });
  }
  return out;
}
