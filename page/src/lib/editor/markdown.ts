// The styled ranges of one line, which the editor clips to its visual rows: headings of levels 1 to 3 are
// bold, and "**", "__" and "~~" spans are bold, underlined and struck, delimiters included.

/** One styled stretch of a line; the ranges of a line follow one another and cover it whole. */
export interface MdTokenRange {
  startCol: number;
  endCol: number;
  bold: boolean;
  underline: boolean;
  strike: boolean;
}

/** One range clipped to one visual row. */
export interface MdToken {
  text: string;
  bold: boolean;
  underline: boolean;
  strike: boolean;
}

const HEADING = /^#{1,3} /;

type Delimiter = '**' | '__' | '~~';
const DELIMITERS: readonly Delimiter[] = ['**', '__', '~~'];

/**
 * The styled ranges of a line; an empty line has none. Spans do not nest: the walk goes on after a span's
 * closing delimiter, so nothing inside a span is styled further.
 */
export function tokenizeMarkdownRanges(line: string): MdTokenRange[] {
  const ranges: MdTokenRange[] = [];
  if (line.length === 0) return ranges;
  const heading = HEADING.test(line);
  const plain = (startCol: number, endCol: number) =>
    ranges.push({ startCol, endCol, bold: heading, underline: false, strike: false });

  // The next column at or after the walk where each delimiter occurs (Infinity: nowhere). The walk jumps
  // from one to the next, and a delimiter missing from the rest of the line is never searched for again,
  // so a long line costs one pass per delimiter.
  const next = DELIMITERS.map((d) => line.indexOf(d));
  for (let k = 0; k < next.length; k++) if (next[k] < 0) next[k] = Infinity;

  let plainStart = 0;
  let col = 0;
  while (col < line.length) {
    let k = 0;
    for (let j = 1; j < next.length; j++) if (next[j] < next[k]) k = j;
    const at = next[k];
    if (at === Infinity) break;
    const d = DELIMITERS[k];
    // The search for the closer starts right after the opener; a closer there would leave nothing between.
    const close = line.indexOf(d, at + 2);
    if (close > at + 2) {
      if (at > plainStart) plain(plainStart, at);
      ranges.push({ startCol: at, endCol: close + 2, bold: heading || d === '**', underline: d === '__', strike: d === '~~' });
      col = plainStart = close + 2;
    } else {
      col = at + 1;
    }
    for (let j = 0; j < next.length; j++) {
      if (next[j] < col) {
        const found = line.indexOf(DELIMITERS[j], col);
        next[j] = found < 0 ? Infinity : found;
      }
    }
  }
  if (plainStart < line.length) plain(plainStart, line.length);
  return ranges;
}
