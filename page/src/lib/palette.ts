// The search palette's rules that need no page: hits from the unsaved text of open tabs, and their merge
// before the host's hits.

import { firstOccurrence } from './editor/find';
import type { SearchHit } from './ipc';
import { type OpenTab, getBuffer } from './stores/tabs';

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
export function buildLiveHit(tab: OpenTab, query: string): SearchHit | null {
  const buffer = getBuffer(tab.id);
  if (!buffer) return null;
  const m = firstOccurrence(buffer, query);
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
