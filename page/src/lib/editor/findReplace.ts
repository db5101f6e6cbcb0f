// Replacing find hits in a buffer: ordinary edits, so undo takes them back like any other.

import type { Buffer, Pos } from './buffer/Buffer';
import { caretAfter } from './buffer/RopeBuffer';
import type { FindMatch } from './findScan';

/**
 * Replaces one hit: deletes its columns, inserts the replacement at its start (two edits, so two undo
 * steps). Returns where the caret goes: the end of the inserted text.
 */
export function replaceMatch(buffer: Buffer, hit: FindMatch, replacement: string): Pos {
  const at = { line: hit.line, col: hit.startCol };
  buffer.applyEdit({ kind: 'delete', from: at, to: { line: hit.line, col: hit.endCol } });
  if (replacement.length === 0) return at;
  const insert = { kind: 'insert' as const, at, text: replacement };
  buffer.applyEdit(insert);
  return caretAfter(insert);
}

/**
 * Replaces every hit, the last first, so that each edit lies after the hits still to be replaced and their
 * columns stay valid. Returns the caret after the first hit's replacement; null without hits.
 */
export function replaceMatches(buffer: Buffer, hits: readonly FindMatch[], replacement: string): Pos | null {
  // Copied first: the buffer's change notices may edit the caller's list while this runs.
  const todo = hits.map((m) => ({ line: m.line, startCol: m.startCol, endCol: m.endCol }));
  let caret: Pos | null = null;
  for (let i = todo.length - 1; i >= 0; i--) caret = replaceMatch(buffer, todo[i], replacement);
  return caret;
}
