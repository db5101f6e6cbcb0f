// Find and Markdown styling on large notes, each figure beside a reference measured in the same run.
// Run with `npx vitest bench --run src/lib/editor/find.bench.ts`.
//
// Typing with the find bar open: one keystroke is an edit plus bringing the hits up to date. The references
// are the whole scan that a re-scan of every line costs on each keystroke, and the edit alone.

import { bench, describe } from 'vitest';
import type { BufferChange } from './buffer/Buffer';
import { RopeBuffer } from './buffer/RopeBuffer';
import { scanMatches } from './findScan';
import { computeFindSpans } from './findSpans';
import { NearSearch } from './nearSearch';
import { TrackedHits } from './trackedHits';
import { tokenizeMarkdownRanges } from './markdown';

// Markdown prose with some Korean and headings; about 80 units per line, "fox" once in every prose line.
const prose = 'The quick brown fox jumps over the **lazy** dog; then it naps in the ~~warm~~ sun.';
const korean = '회의록: 다음 주 __월요일__까지 초안을 정리하고 검토 의견을 반영합니다. 참석자 확인 부탁드립니다';
const lineAt = (i: number) => (i % 50 === 0 ? `## Section ${i}` : i % 10 === 9 ? korean : `${prose} #${i}`);
const note = (lines: number) => Array.from({ length: lines }, (_, i) => lineAt(i)).join('\n');

/** A buffer whose hits follow its notices, as the find bar keeps them. */
function followed(text: string, query: string) {
  const buffer = RopeBuffer.fromString(text);
  const hits = TrackedHits.scan(buffer, query, false);
  let lines = buffer.lineCount;
  buffer.subscribe((change: BufferChange) => {
    if (change.kind !== 'replace') return;
    const removed = lines - (buffer.lineCount - change.newLineCount);
    hits.rescan(buffer, change.fromLine, removed, change.newLineCount, query, false);
    lines = buffer.lineCount;
  });
  return { buffer, hits };
}

// "fox": one hit in most lines, 176,000 in 16 MB; "e": five in most lines, 884,000 in 16 MB.
for (const [name, lines, query] of [
  ['1 MB', 12_500, 'fox'],
  ['16 MB', 200_000, 'fox'],
  ['16 MB', 200_000, 'e'],
] as const) {
  describe(`typing with the find bar open, ${name} note (${lines} lines, query "${query}")`, () => {
    const text = note(lines);
    const typing = followed(text, query);
    let i = 0;
    bench('a typed character: edit + re-scan of the changed line', () => {
      const line = (i++ * 7919) % lines;
      typing.buffer.applyEdit({ kind: 'insert', at: { line, col: 17 }, text: 'x' });
    });
    const enters = followed(text, query);
    let k = 0;
    bench('Enter in the middle: edit + re-scan of two lines + moving the hits below', () => {
      const line = lines / 2 + (k++ % 1000);
      enters.buffer.applyEdit({ kind: 'insert', at: { line, col: 20 }, text: '\n' });
    });
    const top = followed(text, query);
    let t = 0;
    bench('Enter and BackSpace by turns at the top: every hit below moves', () => {
      if (t++ % 2 === 0) top.buffer.applyEdit({ kind: 'insert', at: { line: 0, col: 20 }, text: '\n' });
      else top.buffer.applyEdit({ kind: 'delete', from: { line: 0, col: 20 }, to: { line: 1, col: 0 } });
    });
    const edits = RopeBuffer.fromString(text);
    let r = 0;
    bench('reference: the same Enter and BackSpace with the bar closed (the edit alone)', () => {
      if (r++ % 2 === 0) edits.applyEdit({ kind: 'insert', at: { line: 0, col: 20 }, text: '\n' });
      else edits.applyEdit({ kind: 'delete', from: { line: 0, col: 20 }, to: { line: 1, col: 0 } });
    });
    const whole = RopeBuffer.fromString(text);
    let j = 0;
    bench(
      'reference: the same edit + a whole scan',
      () => {
        const line = (j++ * 7919) % lines;
        whole.applyEdit({ kind: 'insert', at: { line, col: 17 }, text: 'x' });
        scanMatches(whole, query, false);
      },
      { time: 1000, iterations: 5 },
    );
  });
}

describe('the hit rectangles of a 60-line window, query "e" (about 5 hits a line)', () => {
  const buffer = RopeBuffer.fromString(note(200_000));
  const metrics = { chWidth: 8, cjkWidth: 13, tabSize: 4 };
  const hits = scanMatches(buffer, 'e', false);
  // The mounted rows of 60-row windows spread over the note, made beforehand as the editor's window is; every
  // line fits on one row of 800 px.
  const windowAt = (top: number) =>
    Array.from({ length: 60 }, (_, k) => {
      const line = top + k;
      return { line, yRow: line, startCol: 0, text: buffer.getLine(line) };
    });
  const windows = Array.from({ length: 64 }, (_, i) => windowAt((i * 7919) % 190_000));
  let at = 0;
  const search = new NearSearch();
  bench('computeFindSpans: each row measured in one walk', () => {
    computeFindSpans(hits, windows[at++ % windows.length], metrics, search);
  });
  // The index of the first hit on or after each line, so that the reference finds its hits as directly.
  const firstHit = new Array<number>(200_001).fill(hits.length);
  for (let i = hits.length - 1; i >= 0; i--) firstHit[hits[i].line] = i;
  for (let line = 199_999; line >= 0; line--) firstHit[line] = Math.min(firstHit[line], firstHit[line + 1]);
  let ref = 0;
  bench('reference: each hit measured on its own from its row start', () => {
    const rows = windows[ref++ % windows.length];
    const top = rows[0].line;
    for (let i = firstHit[top]; i < hits.length && hits[i].line < top + 60; i++) computeFindSpans([hits[i]], rows, metrics, search);
  });
});

describe('Markdown styling of the mounted rows while scrolling a 200,000-line note', () => {
  // A mounted window is the rows in view and ten on each side: about 60 lines of a 1000 px tall view.
  const WINDOW = 60;
  const lines = note(200_000).split('\n');
  let top = 0;
  bench(`tokenizeMarkdownRanges of ${WINDOW} lines, one scroll step further each time`, () => {
    top = (top + 7) % (lines.length - WINDOW);
    for (let l = top; l < top + WINDOW; l++) tokenizeMarkdownRanges(lines[l]);
  });
  let ref = 0;
  bench(`reference: one charCodeAt pass over the same ${WINDOW} lines`, () => {
    ref = (ref + 7) % (lines.length - WINDOW);
    let sum = 0;
    for (let l = ref; l < ref + WINDOW; l++) for (let c = 0; c < lines[l].length; c++) sum += lines[l].charCodeAt(c);
    if (sum === 0) throw new Error('unreachable');
  });
});
