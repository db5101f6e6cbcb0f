// @vitest-environment happy-dom
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import type { FindSpan, RowHits } from '../editor/findSpans';
import { findHitLayer } from './findLayer';

const span = (row: number, x0: number, x1 = x0 + 30): FindSpan => ({ row, x0, x1 });

/** The spans by row, each row's rectangles in the order of its spans. */
function rowsOf(spans: FindSpan[]): RowHits[] {
  const byRow = new Map<number, number[]>();
  for (const { row, x0, x1 } of spans) byRow.set(row, [...(byRow.get(row) ?? []), x0, x1]);
  return [...byRow].map(([row, xs]) => ({ row, xs }));
}

function layer(spans: FindSpan[], rowHeight = 20) {
  const node = document.createElement('div');
  const action = findHitLayer(node, { rows: rowsOf(spans), rowHeight });
  return { node, update: (next: FindSpan[], height = rowHeight) => action.update({ rows: rowsOf(next), rowHeight: height }) };
}

const px = (v: string) => Number.parseFloat(v);

// The simulated DOM draws nothing: each canvas gets a context that keeps what is drawn on it since it was
// last cleared, and the fills drawn on all of them are counted.
type Rect = [number, number, number, number];
const drawings = new WeakMap<HTMLCanvasElement, { fills: Rect[]; edges: Rect[] }>();
let fillsDrawn = 0;
beforeAll(() => {
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function (this: HTMLCanvasElement) {
    let d = drawings.get(this);
    if (!d) drawings.set(this, (d = { fills: [], edges: [] }));
    const drawn = d;
    return {
      clearRect: () => {
        drawn.fills = [];
        drawn.edges = [];
      },
      fillRect: (...r: Rect) => {
        fillsDrawn++;
        drawn.fills.push(r);
      },
      strokeRect: (...r: Rect) => drawn.edges.push(r),
    } as unknown as CanvasRenderingContext2D;
  });
});
afterAll(() => vi.restoreAllMocks());

const rowsShown = (node: HTMLElement) =>
  [...node.querySelectorAll<HTMLCanvasElement>('canvas.find-row')].filter((row) => row.style.display !== 'none');

/** The rectangles on screen, as "top:left:width:height" in the container's pixels, sorted. */
function shown(node: HTMLElement): string[] {
  const out: string[] = [];
  for (const row of rowsShown(node)) {
    for (const [x, , w] of drawings.get(row)?.fills ?? []) out.push(`${px(row.style.top)}:${x}:${w}:${px(row.style.height)}`);
  }
  return out.sort();
}

/** What a layer drawn afresh shows for the same spans: the reference for one kept up to date. */
const fresh = (spans: FindSpan[], rowHeight = 20) => shown(layer(spans, rowHeight).node);

/** The rectangles drawn from here on. */
const drawnFrom = () => {
  const start = fillsDrawn;
  return () => fillsDrawn - start;
};

describe('findHitLayer', () => {
  it('draws each rectangle at its row and columns, a row of several hits and rows in any order alike', () => {
    expect(fresh([span(0, 10), span(0, 60, 65), span(2, 0)])).toEqual(['0:10:30:20', '0:60:5:20', '40:0:30:20']);
    // At the pixels a box's edges would snap to.
    expect(fresh([span(3, 7.5, 9.25), span(1, 0.4, 30.6)], 19.5)).toEqual(['19.5:0:31:19.5', '58.5:8:1:19.5']);
    expect(fresh([])).toEqual([]);
    // Each with its edge a pixel wide inside it, the canvas as wide as its last rectangle reaches.
    const { node } = layer([span(0, 10), span(0, 60, 65.2)]);
    const [row] = rowsShown(node);
    expect(drawings.get(row)?.edges).toEqual([[10.5, 0.5, 29, 19], [60.5, 0.5, 4, 19]]);
    expect([row.width, row.height, row.style.width]).toEqual([66, 20, '66px']);
  });

  it('moves the rows below an Enter by one without writing any rectangle, and draws the new row', () => {
    // Rows 0 to 5; the rows' looks repeat, as lines of one note often do.
    const before = [span(0, 10), span(1, 10), span(1, 50), span(2, 0), span(3, 10), span(4, 30), span(5, 10), span(5, 50)];
    const { node, update } = layer(before);
    const elements = rowsShown(node);
    let drawn = drawnFrom();
    // Enter at the end of row 1: a new row 2 without hits, rows 2 to 5 become rows 3 to 6.
    const after = [span(0, 10), span(1, 10), span(1, 50), span(3, 0), span(4, 10), span(5, 30), span(6, 10), span(6, 50)];
    update(after);
    expect(drawn()).toBe(0);
    expect(shown(node)).toEqual(fresh(after));
    expect(rowsShown(node).every((e) => elements.includes(e))).toBe(true);
    // BackSpace joins them again.
    drawn = drawnFrom();
    update(before);
    expect(drawn()).toBe(0);
    expect(shown(node)).toEqual(fresh(before));
  });

  it('draws again only the rows whose rectangles moved, and makes no element while old ones are spare', () => {
    const { node, update } = layer([span(0, 0), span(0, 40), span(1, 0), span(1, 40), span(2, 5)]);
    const drawn = drawnFrom();
    // A letter typed before the second hit of row 0.
    update([span(0, 0), span(0, 48), span(1, 0), span(1, 40), span(2, 5)]);
    expect(drawn()).toBe(2);
    expect(shown(node)).toEqual(['0:0:30:20', '0:48:30:20', '20:0:30:20', '20:40:30:20', '40:5:30:20']);
    const made = vi.spyOn(document, 'createElement');
    update([span(4, 1)]);
    expect(shown(node)).toEqual(['80:1:30:20']);
    update([span(3, 0), span(4, 1), span(6, 3)]);
    expect(made).not.toHaveBeenCalled();
    expect(shown(node)).toEqual(['120:3:30:20', '60:0:30:20', '80:1:30:20']);
    update([]);
    expect(shown(node)).toEqual([]);
    made.mockRestore();
  });

  it('places every rectangle again for a new row height', () => {
    const { node, update } = layer([span(1, 0), span(2, 8)]);
    update([span(1, 0), span(2, 8)], 25);
    expect(shown(node)).toEqual(['25:0:30:25', '50:8:30:25']);
    // Rows that looked like others before the change of height move and take the new height too.
    update([span(2, 0), span(3, 8)], 30);
    expect(shown(node)).toEqual(['60:0:30:30', '90:8:30:30']);
  });

  it('shows what a fresh drawing shows after any run of changes', () => {
    let seed = 11;
    const rand = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    const looks = [[10], [10, 50], [0, 40, 80], [25], []];
    const { node, update } = layer([]);
    let lines = Array.from({ length: 30 }, () => rand(looks.length));
    for (let step = 0; step < 60; step++) {
      // An Enter, a BackSpace that joins two lines, a changed line or a scroll, at random places.
      const at = rand(lines.length);
      const kind = rand(4);
      if (kind === 0) lines.splice(at, 0, rand(looks.length));
      else if (kind === 1 && lines.length > 1) lines.splice(at, 1);
      else if (kind === 2) lines[at] = rand(looks.length);
      else lines = [...lines.slice(rand(3)), rand(looks.length)];
      const spans = lines.flatMap((look, row) => looks[look].map((x) => span(row, x)));
      update(spans);
      expect(shown(node)).toEqual(fresh(spans));
    }
    // Sixty fresh drawings in a simulated DOM take seconds on a loaded machine.
  }, 30_000);
});
