// The editor model on a 16 MB note of 200,000 lines, each figure beside a plain-string reference over the
// same text measured in the same run. Run with `npx vitest bench --run`.

import { bench, describe } from 'vitest';
import { RopeBuffer } from './buffer/RopeBuffer';
import { TABSIZE, type WrapMetrics, computeWrapStarts } from './wrap';

const LINES = 200_000;
const WIDTH_PX = 100 * 8; // a wrap width of 100 cells: most lines fit, long ones wrap
const metrics: WrapMetrics = { chWidth: 8, cjkWidth: 13, tabSize: TABSIZE };

// Mostly prose with some Korean lines and tabs; 80 units per line on average.
const prose = 'The quick brown fox jumps over the lazy dog; then it naps in the warm sun.\tok  ';
const korean = '회의록: 다음 주 월요일까지 초안을 정리하고 검토 의견을 반영합니다. 참석자 확인 부탁드립니다 ';
const lineAt = (i: number) => (i % 10 === 9 ? korean.repeat(2).slice(0, 80) : `${prose.slice(0, 70)} #${String(i).padStart(7, '0')}`);
const text = Array.from({ length: LINES }, (_, i) => lineAt(i)).join('\n');

const heavy = { time: 1000, iterations: 5 };

describe(`typing one character (${(text.length / 1e6).toFixed(1)} M units, ${LINES} lines)`, () => {
  const buffer = RopeBuffer.fromString(text);
  const plain = text.split('\n');
  let i = 0;
  bench('applyEdit + re-wrap of the touched line', () => {
    const line = (i++ * 7919) % LINES;
    buffer.applyEdit({ kind: 'insert', at: { line, col: 40 }, text: 'x' });
    computeWrapStarts(buffer.getLine(line), WIDTH_PX, metrics);
  });
  let j = 0;
  bench('reference: string concat of the same line in a plain array', () => {
    const line = (j++ * 7919) % LINES;
    const s = plain[line];
    plain[line] = s.slice(0, 40) + 'x' + s.slice(40);
  });

  const enter = RopeBuffer.fromString(text);
  let k = 0;
  bench('Enter in the middle (applyEdit + re-wrap of two lines)', () => {
    const line = LINES / 2 + (k++ % 1000);
    enter.applyEdit({ kind: 'insert', at: { line, col: 20 }, text: '\n' });
    computeWrapStarts(enter.getLine(line), WIDTH_PX, metrics);
    computeWrapStarts(enter.getLine(line + 1), WIDTH_PX, metrics);
  });
});

describe('whole text', () => {
  const buffer = RopeBuffer.fromString(text);
  bench('RopeBuffer.toString', () => {
    buffer.toString();
  }, heavy);
  bench("reference: text.split('\\n')", () => {
    text.split('\n');
  }, heavy);

  const lines = text.split('\n');
  bench('computeWrapStarts of every line', () => {
    for (const line of lines) computeWrapStarts(line, WIDTH_PX, metrics);
  }, heavy);
  bench('reference: one charCodeAt scan of every line', () => {
    let sum = 0;
    for (const line of lines) for (let c = 0; c < line.length; c++) sum += line.charCodeAt(c);
    if (sum === 0) throw new Error('unreachable');
  }, heavy);
});

describe('undo history of 10,000 groups', () => {
  const buffer = RopeBuffer.fromString(text);
  for (let g = 0; g < 10_000; g++) {
    buffer.applyEdit({ kind: 'insert', at: { line: g * 3, col: 10 }, text: 'word ' });
    buffer.markSaved(g); // ends the group
  }
  const snapshot = buffer.serialize();
  bench('serialize + JSON.stringify', () => {
    JSON.stringify(buffer.serialize());
  });
  bench('reference: JSON.stringify of the same plain snapshot', () => {
    JSON.stringify(snapshot);
  });
});
