// The search palette's rules that need no page: hits from the unsaved text of open tabs, and their merge
// before the host's hits.

import type { SearchHit } from '../client/ipc';
import type { RopeBuffer } from '../editor/buffer/RopeBuffer';
import { type FindMatch, firstOccurrence } from '../editor/find';
import { type OpenTab, getBuffer } from '../stores/tabs';
import { afterNextFrame } from '../ui/frames';

/** A search starts this long after the last change of the query. */
export const SEARCH_DEBOUNCE_MS = 120;
/** The most hits asked of the host, and the most shown. */
export const SEARCH_LIMIT = 30;
/** UTF-16 code units of context kept on each side of a live hit's match. */
const CONTEXT_UNITS = 40;

/**
 * A hit from the open tab's unsaved text: the first case-insensitive occurrence of the query, with its
 * context. Null without a buffer or without an occurrence. The match is found line by line (a query from
 * the palette's field holds no line break) and denotes the stored text exactly, also where lower case is
 * longer than the text.
 */
export function buildLiveHit(tab: OpenTab, query: string, texts?: LiveTexts): SearchHit | null {
  const buffer = getBuffer(tab.id);
  if (!buffer) return null;
  const m = texts ? texts.firstOccurrence(buffer, query) : firstOccurrence(buffer, query);
  if (!m) return null;
  const start = { line: m.line, col: m.startCol };
  const end = { line: m.line, col: m.endCol };

  // The context runs over line breaks, each counting one unit.
  let from = start;
  for (let left = CONTEXT_UNITS; left > 0; ) {
    if (from.col >= left) {
      from = { line: from.line, col: from.col - left };
      break;
    }
    if (from.line === 0) {
      from = { line: 0, col: 0 };
      break;
    }
    left -= from.col + 1;
    from = { line: from.line - 1, col: buffer.getLine(from.line - 1).length };
  }
  let to = end;
  for (let left = CONTEXT_UNITS; left > 0; ) {
    const room = buffer.getLine(to.line).length - to.col;
    if (room >= left) {
      to = { line: to.line, col: to.col + left };
      break;
    }
    if (to.line === buffer.lineCount - 1) {
      to = { line: to.line, col: to.col + room };
      break;
    }
    left -= room + 1;
    to = { line: to.line + 1, col: 0 };
  }

  const lastLine = buffer.lineCount - 1;
  return {
    id: tab.id,
    title: tab.title || 'Untitled',
    mtimeMs: tab.mtimeMs,
    score: 0,
    snippet: {
      before: buffer.sliceText(from, start),
      matched: buffer.sliceText(start, end),
      after: buffer.sliceText(end, to),
      prefixEllipsis: from.line > 0 || from.col > 0,
      suffixEllipsis: to.line < lastLine || to.col < buffer.getLine(lastLine).length,
    },
  };
}

/**
 * The palette's list: the live hits first, then the host's hits for notes that are not open (for an open
 * note the live text decides, whether or not it matched), at most `SEARCH_LIMIT`.
 */
export function mergeHits(live: readonly SearchHit[], host: readonly SearchHit[], openIds: ReadonlySet<string>): SearchHit[] {
  return [...live, ...host.filter((h) => !openIds.has(h.id))].slice(0, SEARCH_LIMIT);
}

/** Lines per piece of a text kept in lower case. */
const PIECE_LINES = 512;
/** The longest stretch of work that keeping texts ahead of the first search takes at a time. */
const WARM_SLICE_MS = 4;

/** Lines of a text in lower case, joined with LF, for one search call over many lines. */
interface LoweredPiece {
  text: string;
  /** Where each line begins in `text`. */
  starts: Int32Array;
}

/** What is kept of one open tab's text between the searches of one showing of the palette. */
interface TextMemo {
  /** The text's pieces in lower case, from the first up to the furthest a search has read. */
  pieces: LoweredPiece[];
  /** The last query in lower case ("" before the first) and the line of its first occurrence, -1 for none. */
  query: string;
  line: number;
  stop: () => void;
}

/**
 * The open tabs' texts as one showing of the palette searches them again and again: each search of a 16 MB
 * note would otherwise lower-case every line anew. While a text is unchanged it is kept in lower case, in
 * pieces of lines joined with LF, which a query without a line break matches only within a line. A query
 * that holds the last one (both in lower case) starts at the last one's first line, since each of its
 * occurrences holds one of the last query on the same line; after a last query found nowhere, it is found
 * nowhere either. Any change of a text drops what was kept of it.
 */
export class LiveTexts {
  private readonly memos = new Map<RopeBuffer, TextMemo>();
  private warming: ReturnType<typeof setTimeout> | undefined;
  // Each look-ahead takes the next number; one that a newer one or clear() overtook does nothing.
  private looks = 0;

  /**
   * Keeps the texts in lower case ahead of the first search, a few pieces at a time between frames, while
   * the first query is typed: otherwise the first search of a large note pays for all of it at once.
   */
  warm(buffers: readonly RopeBuffer[]): void {
    clearTimeout(this.warming);
    const step = () => {
      const until = performance.now() + WARM_SLICE_MS;
      for (const buffer of buffers) {
        const memo = this.memoOf(buffer);
        while (memo.pieces.length * PIECE_LINES < buffer.lineCount) {
          if (performance.now() >= until) {
            this.warming = setTimeout(step, 0);
            return;
          }
          pieceOf(memo, buffer, memo.pieces.length);
        }
      }
      this.warming = undefined;
    };
    this.warming = setTimeout(step, 0);
  }

  /**
   * Finds `query` in the texts once the frame that shows it typed has been drawn, so that the search at the
   * end of the pause finds its answer kept instead of reading the texts while its list waits: a query typed
   * on from this one is found from where this one was, and the same query asked again is answered from the
   * line kept. Left to the search while the texts are still being put in lower case, which is long work done
   * in slices.
   */
  lookAhead(buffers: readonly RopeBuffer[], query: string): void {
    const look = ++this.looks;
    if (query.length === 0 || this.warming !== undefined) return;
    void afterNextFrame().then(() => {
      if (look !== this.looks) return;
      for (const buffer of buffers) this.firstOccurrence(buffer, query);
    });
  }

  firstOccurrence(buffer: RopeBuffer, query: string): FindMatch | null {
    const q = query.toLowerCase();
    const memo = this.memoOf(buffer);
    const from = memo.query.length > 0 && q.includes(memo.query) ? memo.line : 0;
    const line = from < 0 ? -1 : firstLineHolding(memo, buffer, q, from);
    // The line found is read once more as stored, for the columns of the occurrence in it.
    const m = line < 0 ? null : firstOccurrence(buffer, query, line);
    memo.query = q;
    memo.line = m ? m.line : -1;
    return m;
  }

  /** Forgets every text: the palette has closed, or the tabs changed. */
  clear(): void {
    clearTimeout(this.warming);
    this.warming = undefined;
    this.looks++;
    for (const memo of this.memos.values()) memo.stop();
    this.memos.clear();
  }

  private memoOf(buffer: RopeBuffer): TextMemo {
    let memo = this.memos.get(buffer);
    if (!memo) {
      const fresh: TextMemo = { pieces: [], query: '', line: -1, stop: () => {} };
      fresh.stop = buffer.subscribe((change) => {
        if (change.kind !== 'replace') return;
        fresh.pieces = [];
        fresh.query = '';
      });
      this.memos.set(buffer, fresh);
      memo = fresh;
    }
    return memo;
  }
}

/** The first line at or after `from` whose lower case holds `q` (lower case); -1 for none. */
function firstLineHolding(memo: TextMemo, buffer: RopeBuffer, q: string, from: number): number {
  // A line holds no line break, so neither can a query it holds.
  if (q.length === 0 || q.includes('\n')) return -1;
  for (let k = Math.floor(from / PIECE_LINES); k * PIECE_LINES < buffer.lineCount; k++) {
    const first = k * PIECE_LINES;
    const piece = pieceOf(memo, buffer, k);
    const at = piece.text.indexOf(q, from > first ? piece.starts[from - first] : 0);
    if (at < 0) continue;
    let lo = 0;
    let hi = piece.starts.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >>> 1;
      if (piece.starts[mid] <= at) lo = mid;
      else hi = mid - 1;
    }
    return first + lo;
  }
  return -1;
}

// A search reads the pieces in order from the first, or from a line an earlier search reached: the kept
// pieces always run from the first without a gap.
function pieceOf(memo: TextMemo, buffer: RopeBuffer, k: number): LoweredPiece {
  const kept = memo.pieces[k];
  if (kept) return kept;
  const first = k * PIECE_LINES;
  const end = Math.min(buffer.lineCount, first + PIECE_LINES);
  const lines: string[] = [];
  const starts = new Int32Array(end - first);
  let at = 0;
  for (let line = first; line < end; line++) {
    const low = buffer.getLine(line).toLowerCase();
    starts[line - first] = at;
    at += low.length + 1;
    lines.push(low);
  }
  const piece = { text: lines.join('\n'), starts };
  if (k === memo.pieces.length) memo.pieces.push(piece);
  return piece;
}
