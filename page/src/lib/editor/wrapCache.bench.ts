// The wrap cache on a 16 MB note of 200,000 lines, each figure beside a reference measured in the same run.
// Run with `npx vitest bench --run src/lib/editor/wrapCache.bench.ts`.

import { bench, describe } from 'vitest';
import { RopeBuffer } from './buffer/RopeBuffer';
import { TABSIZE, type WrapMetrics } from './wrap';
import { applyBufferChange, createWrapCache, rebuildWrap } from './wrapCache';

const LINES = 200_000;
const WIDTH_PX = 100 * 8; // 100 cells: most lines fit, the Korean ones wrap
const metrics: WrapMetrics = { chWidth: 8, cjkWidth: 13, tabSize: TABSIZE };

const prose = 'The quick brown fox jumps over the lazy dog; then it naps in the warm sun.\tok  ';
const korean = '회의록: 다음 주 월요일까지 초안을 정리하고 검토 의견을 반영합니다. 참석자 확인 부탁드립니다 ';
const lineAt = (i: number) =>
  i % 10 === 9 ? korean.repeat(2).slice(0, 80) : `${prose.slice(0, 70)} #${String(i).padStart(7, '0')}`;
const text = Array.from({ length: LINES }, (_, i) => lineAt(i)).join('\n');

function wrapped(): { buffer: RopeBuffer; cache: ReturnType<typeof createWrapCache> } {
  const buffer = RopeBuffer.fromString(text);
  const cache = createWrapCache(buffer, WIDTH_PX, metrics);
  rebuildWrap(cache);
  return { buffer, cache };
}

describe(`the reads of one frame: 60 mounted lines of ${LINES}`, () => {
  const { cache } = wrapped();
  const offsets = [0];
  for (const starts of cache.rows.toArray()) offsets.push(offsets[offsets.length - 1] + starts.length);
  let top = 0;
  bench('line of the first row, then the first row and row starts of each line', () => {
    top = (top + 7919) % (cache.totalVisualRows - 100);
    let line = cache.rows.indexAtSum(top);
    let sum = 0;
    for (const end = line + 60; line < end; line++) sum += cache.rows.sumBefore(line) + cache.rows.get(line)!.length;
    if (sum === 0) throw new Error('unreachable');
  });
  let ref = 0;
  bench('reference: the same reads from one flat array of prefix sums (binary search, then indexing)', () => {
    ref = (ref + 7919) % (cache.totalVisualRows - 100);
    let lo = 0;
    let hi = offsets.length - 2;
    while (lo < hi) {
      const mid = (lo + hi + 1) >>> 1;
      if (offsets[mid] <= ref) lo = mid;
      else hi = mid - 1;
    }
    let sum = 0;
    for (let line = lo; line < lo + 60; line++) sum += offsets[line] + offsets[line + 1] - offsets[line];
    if (sum === 0) throw new Error('unreachable');
  });
});

describe('one key (buffer edit + wrap cache update)', () => {
  const typing = wrapped();
  let i = 0;
  bench('a typed character in the middle', () => {
    const line = LINES / 2 + (i++ % 1000);
    typing.buffer.applyEdit({ kind: 'insert', at: { line, col: 40 }, text: 'x' });
    applyBufferChange(typing.cache, { kind: 'replace', fromLine: line, toLine: line + 1, newLineCount: 1, fromCol: 40 });
  });
  const enter = wrapped();
  let k = 0;
  bench('Enter in the middle', () => {
    const line = LINES / 2 + (k++ % 1000);
    enter.buffer.applyEdit({ kind: 'insert', at: { line, col: 20 }, text: '\n' });
    applyBufferChange(enter.cache, { kind: 'replace', fromLine: line, toLine: line + 1, newLineCount: 2, fromCol: 20 });
  });
  const top = wrapped();
  let t = 0;
  bench('Enter and BackSpace by turns at the top', () => {
    if (t++ % 2 === 0) {
      top.buffer.applyEdit({ kind: 'insert', at: { line: 0, col: 20 }, text: '\n' });
      applyBufferChange(top.cache, { kind: 'replace', fromLine: 0, toLine: 1, newLineCount: 2, fromCol: 20 });
    } else {
      top.buffer.applyEdit({ kind: 'delete', from: { line: 0, col: 20 }, to: { line: 1, col: 0 } });
      applyBufferChange(top.cache, { kind: 'replace', fromLine: 0, toLine: 2, newLineCount: 1, fromCol: 20 });
    }
  });
  // What the same keys cost kept in flat arrays: the line list and the row starts spliced, every later
  // prefix sum moved.
  const lines = text.split('\n');
  const starts = top.cache.rows.toArray();
  const sums = [0];
  for (const s of starts) sums.push(sums[sums.length - 1] + s.length);
  let f = 0;
  bench('reference: Enter and BackSpace by turns at the top in flat arrays', () => {
    if (f++ % 2 === 0) {
      lines.splice(0, 1, lines[0].slice(0, 20), lines[0].slice(20));
      starts.splice(0, 1, [0], [0]);
      sums.splice(1, 1, 1, 2);
      for (let i = 3; i < sums.length; i++) sums[i] += 1;
    } else {
      lines.splice(0, 2, lines[0] + lines[1]);
      starts.splice(0, 2, [0]);
      sums.splice(1, 2, 1);
      for (let i = 2; i < sums.length; i++) sums[i] -= 1;
    }
  });
  const plain = text.split('\n');
  let j = 0;
  bench('reference: string concat of one line in a plain array', () => {
    const line = LINES / 2 + (j++ % 1000);
    plain[line] = plain[line].slice(0, 40) + 'x' + plain[line].slice(40);
  });
});

describe('full wrap (width, gutter or zoom change)', () => {
  const { cache } = wrapped();
  const heavy = { time: 1000, iterations: 5 };
  bench('rebuildWrap', () => rebuildWrap(cache), heavy);
  const lines = text.split('\n');
  bench(
    'reference: one charCodeAt scan of every line',
    () => {
      let sum = 0;
      for (const line of lines) for (let c = 0; c < line.length; c++) sum += line.charCodeAt(c);
      if (sum === 0) throw new Error('unreachable');
    },
    heavy,
  );
});

describe('one key typed into a line of 1 MB (wrap cache update only)', () => {
  const long = prose.repeat(Math.ceil((1 << 20) / prose.length)).slice(0, 1 << 20);
  for (const [where, col] of [
    ['at its end', long.length],
    ['in its middle', long.length >> 1],
  ] as const) {
    const buffer = RopeBuffer.fromString(long);
    const cache = createWrapCache(buffer, WIDTH_PX, metrics);
    rebuildWrap(cache);
    let typed = false;
    bench(`a character typed ${where}, then taken back`, () => {
      if (typed) buffer.applyEdit({ kind: 'delete', from: { line: 0, col }, to: { line: 0, col: col + 1 } });
      else buffer.applyEdit({ kind: 'insert', at: { line: 0, col }, text: 'x' });
      typed = !typed;
      buffer.getLine(0).charCodeAt(0); // the new line made flat, as the cache's first read makes it
      applyBufferChange(cache, { kind: 'replace', fromLine: 0, toLine: 1, newLineCount: 1, fromCol: col });
    });
  }
  const buffer = RopeBuffer.fromString(long);
  const cache = createWrapCache(buffer, WIDTH_PX, metrics);
  bench('reference: the line wrapped whole', () => rebuildWrap(cache));
});
