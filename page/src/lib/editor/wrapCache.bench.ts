// The wrap cache on a 16 MB note of 200,000 lines, each figure beside a reference measured in the same run.
// Run with `npx vitest bench --run src/lib/editor/wrapCache.bench.ts`.

import { bench, describe } from 'vitest';
import { RopeBuffer } from './buffer/RopeBuffer';
import { TABSIZE, type WrapMetrics } from './wrap';
import { applyBufferChange, createWrapCache, rebuildLineYOffsetFrom, rebuildWrap } from './wrapCache';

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

describe(`prefix sums over ${LINES} lines`, () => {
  const { cache } = wrapped();
  bench('rebuildLineYOffsetFrom line 0', () => {
    rebuildLineYOffsetFrom(cache, 0);
  });
  bench('rebuildLineYOffsetFrom the middle line', () => {
    rebuildLineYOffsetFrom(cache, LINES / 2);
  });
  // A copy into an array that already exists, so the figure is the walk, not the allocation and its GC.
  const copy = cache.lineYOffset.map(() => 0);
  bench('reference: copy of an array of the same size', () => {
    const from = cache.lineYOffset;
    for (let i = 0; i < from.length; i++) copy[i] = from[i];
  });
});

describe('one key in the middle of the note (buffer edit + wrap cache update)', () => {
  const typing = wrapped();
  let i = 0;
  bench('a typed character', () => {
    const line = LINES / 2 + (i++ % 1000);
    typing.buffer.applyEdit({ kind: 'insert', at: { line, col: 40 }, text: 'x' });
    applyBufferChange(typing.cache, { kind: 'replace', fromLine: line, toLine: line + 1, newLineCount: 1 });
  });
  const enter = wrapped();
  let k = 0;
  bench('Enter', () => {
    const line = LINES / 2 + (k++ % 1000);
    enter.buffer.applyEdit({ kind: 'insert', at: { line, col: 20 }, text: '\n' });
    applyBufferChange(enter.cache, { kind: 'replace', fromLine: line, toLine: line + 1, newLineCount: 2 });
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
