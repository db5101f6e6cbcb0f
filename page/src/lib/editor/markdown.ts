// The styled ranges of one line, which the editor clips to its visual rows.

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

/** The styled ranges of a line; an empty line has none. Plain text for now: one unstyled range. */
export function tokenizeMarkdownRanges(line: string): MdTokenRange[] {
  if (line.length === 0) return [];
  return [{ startCol: 0, endCol: line.length, bold: false, underline: false, strike: false }];
}
