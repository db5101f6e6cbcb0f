// The find scan: the hits of a literal query in a buffer's lines, with or without regard to case, their
// columns always those of the text as stored.

import type { Buffer } from './buffer/Buffer';

/** One hit: columns `startCol` up to, not including, `endCol` of one buffer line. */
export interface FindMatch {
  readonly line: number;
  readonly startCol: number;
  readonly endCol: number;
}

/** The query as the scan compares it: lower case unless case matters. */
export function foldQuery(query: string, caseSensitive: boolean): string {
  return caseSensitive ? query : query.toLowerCase();
}

// Lower-casing a few characters makes them longer ("İ" becomes "i" and a combining dot), so columns in a
// lower-cased line are not columns of the stored line. `lowerLengths` memoises the lower-case length of
// each non-ASCII code point met so far; a line whose lower-case form has the stored length needs no map.
const lowerLengths = new Map<number, number>();

function lowerLength(cp: number): number {
  if (cp < 0x80) return 1;
  let n = lowerLengths.get(cp);
  if (n === undefined) {
    n = String.fromCodePoint(cp).toLowerCase().length;
    lowerLengths.set(cp, n);
  }
  return n;
}

/**
 * For a line whose lower-case form is longer: `lowAt[c]`, the lower-case offset at which stored column c
 * begins (c from 0 to the line's length), and `storedAt[j]`, the stored column of the character whose
 * lower-case image holds unit j.
 */
function columnMaps(line: string, lowLength: number): { lowAt: Int32Array; storedAt: Int32Array } {
  const lowAt = new Int32Array(line.length + 1);
  const storedAt = new Int32Array(lowLength + 1);
  let j = 0;
  for (let c = 0; c < line.length; ) {
    const cp = line.codePointAt(c)!;
    const units = cp > 0xffff ? 2 : 1;
    const image = lowerLength(cp);
    for (let u = 0; u < units; u++) lowAt[c + u] = j;
    for (let u = 0; u < image; u++) storedAt[j + u] = c;
    c += units;
    j += image;
  }
  lowAt[line.length] = lowLength;
  storedAt[lowLength] = line.length;
  return { lowAt, storedAt };
}

/** Takes one hit of a scan, in text order. */
export type HitSink = (line: number, startCol: number, endCol: number) => void;

/**
 * Gives `add` the hits of `q` (already folded) in one line, taken from the left without overlap. Without case
 * a hit found in the lower-case form is mapped back to the stored characters it covers, so its columns
 * denote exactly the stored text; a hit that covers part of one character's lower-case image covers all of
 * it.
 */
export function scanLine(add: HitSink, line: number, text: string, q: string, caseSensitive: boolean): void {
  if (q.length === 0) return;
  const h = caseSensitive ? text : text.toLowerCase();
  const first = h.indexOf(q);
  if (first < 0) return;
  if (h.length === text.length) {
    for (let at = first; at >= 0; at = h.indexOf(q, at + q.length)) {
      add(line, at, at + q.length);
    }
    return;
  }
  const { lowAt, storedAt } = columnMaps(text, h.length);
  for (let at = first; at >= 0; ) {
    const startCol = storedAt[at];
    const last = storedAt[at + q.length - 1];
    const endCol = last + (text.codePointAt(last)! > 0xffff ? 2 : 1);
    add(line, startCol, endCol);
    at = h.indexOf(q, lowAt[endCol]);
  }
}

/** Every hit of the query in the buffer, in text order; none for an empty query. */
export function scanMatches(buffer: Pick<Buffer, 'lineCount' | 'getLine'>, query: string, caseSensitive: boolean): FindMatch[] {
  const out: FindMatch[] = [];
  if (query.length === 0) return out;
  const q = foldQuery(query, caseSensitive);
  const add = (line: number, startCol: number, endCol: number) => void out.push({ line, startCol, endCol });
  for (let line = 0; line < buffer.lineCount; line++) scanLine(add, line, buffer.getLine(line), q, caseSensitive);
  return out;
}

/** The first case-insensitive occurrence of the query on line `from` or after; null when none. */
export function firstOccurrence(buffer: Pick<Buffer, 'lineCount' | 'getLine'>, query: string, from = 0): FindMatch | null {
  const q = query.toLowerCase();
  if (q.length === 0) return null;
  for (let line = from; line < buffer.lineCount; line++) {
    let first: FindMatch | null = null;
    scanLine((_, startCol, endCol) => (first ??= { line, startCol, endCol }), line, buffer.getLine(line), q, false);
    if (first) return first;
  }
  return null;
}
