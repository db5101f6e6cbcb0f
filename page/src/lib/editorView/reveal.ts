// Match reveal: the editor of the note that the palette opened selects the first occurrence of the query
// and centres it.

import { tick } from 'svelte';
import type { Buffer, Pos } from '../editor/buffer/Buffer';
import { firstOccurrence } from '../editor/findScan';
import { type RevealRequest, revealRequest } from '../stores/reveal';

/** What the reveal needs from the editor that shows `buffer` for note `noteId`. */
export interface RevealHost {
  readonly noteId: string;
  readonly buffer: Buffer;
  /** Selects from anchor to head, publishes the status and reports the caret. */
  select(anchor: Pos, head: Pos): void;
  /** Scrolls so that the position's row sits in the middle of the view. */
  scrollPosCentered(line: number, col: number): void;
  focusEditor(): void;
}

/**
 * Selects the first case-insensitive occurrence of the query and, once the page is drawn again, centres it
 * and focuses the editor. Without an occurrence nothing moves: the caret and scroll stay as restored.
 */
export async function revealMatch(query: string, host: RevealHost): Promise<void> {
  const m = firstOccurrence(host.buffer, query);
  if (!m) return;
  host.select({ line: m.line, col: m.startCol }, { line: m.line, col: m.endCol });
  await tick();
  host.scrollPosCentered(m.line, m.startCol);
  host.focusEditor();
}

/** Takes a request addressed to this editor's note; any other stays for the editor of its own note. */
export function maybeReveal(request: RevealRequest | null, host: RevealHost): void {
  if (!request || request.id !== host.noteId) return;
  revealRequest.set(null);
  void revealMatch(request.query, host);
}

/**
 * The last step of the editor's mount: takes the pending request, then every later one, until the returned
 * function ends it (at the editor's destruction).
 */
export function followRevealRequests(host: RevealHost): () => void {
  return revealRequest.subscribe((request) => maybeReveal(request, host));
}
