// The editor's own model work for one key press in a 16 MB note of 200,000 lines: the command, the wrap
// cache, the mounted window, the selection rectangles, the caret and the status, as the editor runs them
// (the drawing is the web view's). Each figure beside a reference measured in the same run.
// Run with `npx vitest bench --run src/lib/editor/keyPath.bench.ts`.

import { bench, describe } from 'vitest';
import type { BufferChange } from './buffer/Buffer';
import { RopeBuffer } from './buffer/RopeBuffer';
import { type Command, applyCommand } from './commands';
import { EMPTY_WINDOW, type MountedWindow, recomputeVisible } from './mountedWindow';
import { type CursorState, primary } from './selection';
import { computeSpans } from './selectionSpans';
import { type SelectionMeasure, measureSelection, statusOf } from './status';
import { verticalMoveTarget } from './verticalMove';
import { TABSIZE, caretVisual } from './wrap';
import { applyBufferChange, createWrapCache, rebuildWrap } from './wrapCache';

const LINES = 200_000;
const ROW_HEIGHT = 19.5;
const VIEW_HEIGHT = 800;

const prose = 'The quick brown fox jumps over the lazy dog; then it naps in the warm sun.\tok  ';
const korean = '회의록: 다음 주 월요일까지 초안을 정리하고 검토 의견을 반영합니다. 참석자 확인 부탁드립니다 ';
const lineAt = (i: number) =>
  i % 10 === 9 ? korean.repeat(2).slice(0, 80) : `${prose.slice(0, 70)} #${String(i).padStart(7, '0')}`;
const text = Array.from({ length: LINES }, (_, i) => lineAt(i)).join('\n');

/** An editor's model state over its own buffer, driven as the component drives it. */
function editor(line: number) {
  const buffer = RopeBuffer.fromString(text);
  const cache = createWrapCache(buffer, 100 * 8, { chWidth: 8, cjkWidth: 13, tabSize: TABSIZE });
  let win: MountedWindow = EMPTY_WINDOW;
  let measure: SelectionMeasure | null = null;
  let scrollTop = 0;
  const state = { cursor: { selections: [{ anchor: { line, col: 40 }, head: { line, col: 40 } }], primary: 0 } as CursorState };
  const redraw = () => {
    win = recomputeVisible(cache, scrollTop, VIEW_HEIGHT, ROW_HEIGHT, win);
    const sel = primary(state.cursor);
    computeSpans(cache, sel, win.visibleStart, win.visibleEnd);
    caretVisual(sel.head.line, sel.head.col, cache);
    measure = measureSelection(buffer, sel, measure);
    statusOf(measure);
  };
  buffer.subscribe((change: BufferChange) => {
    measure = null;
    applyBufferChange(cache, change);
  });
  rebuildWrap(cache);
  scrollTop = cache.rows.sumBefore(line) * ROW_HEIGHT - VIEW_HEIGHT / 2;
  redraw();
  return {
    run(command: Command) {
      state.cursor = applyCommand({ buffer, cursor: state.cursor }, command);
      redraw();
    },
    extendDown() {
      const sel = primary(state.cursor);
      const { pos } = verticalMoveTarget(cache, sel.head, 1, null);
      state.cursor = { selections: [{ anchor: sel.anchor, head: pos }], primary: 0 };
      redraw();
    },
    state,
  };
}

describe('one key press, model side', () => {
  const typing = editor(LINES / 2);
  bench('a typed character in the middle', () => typing.run({ type: 'insert', text: 'x' }));
  const enter = editor(LINES / 2);
  bench('Enter in the middle', () => enter.run({ type: 'newline' }));
  const atEnd = editor(LINES - 1);
  bench('a typed character on the last line', () => atEnd.run({ type: 'insert', text: 'x' }));
  const extending = editor(0);
  extending.run({ type: 'select_all' });
  extending.state.cursor = { selections: [{ anchor: { line: 0, col: 0 }, head: { line: LINES - 2, col: 0 } }], primary: 0 };
  bench('Shift+Down with nearly the whole note selected', () => {
    extending.extendDown();
    extending.state.cursor = { selections: [{ anchor: { line: 0, col: 0 }, head: { line: LINES - 2, col: 0 } }], primary: 0 };
  });
  const lines = text.split('\n');
  let j = 0;
  bench('reference: string concat of one line in a plain array', () => {
    const line = LINES / 2 + (j++ % 1000);
    lines[line] = `${lines[line].slice(0, 40)}x${lines[line].slice(40)}`;
  });
});
