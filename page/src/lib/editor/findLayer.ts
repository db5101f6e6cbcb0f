// The find bar's hit rectangles, drawn into one container element by hand rather than by the component's
// template: a query of many hits puts hundreds of rectangles on the mounted rows, and Enter near the top
// of a note moves them all. The rectangles of one row sit in an element of their own, each placed across the
// row. The row elements follow one another in the container's flow, each spaced from the one before by the
// rows between them: lines inserted or removed above a run of rows change the one space before it, not the
// place of every row below. A row that shows the same rectangles as a row drawn before, in the same order
// among the rows kept, takes over that row's element, and one whose rectangles and space did not change is
// not touched at all. The elements of rows gone are hidden and kept for the next ones instead of being made
// again.

import type { FindSpan } from './find';

export interface FindLayerParams {
  /** In row order, or at least with each row's spans next to each other. */
  spans: readonly FindSpan[];
  rowHeight: number;
}

/**
 * One row's rectangles: `xs` holds each one's x0 and x1 in turn, `hits` their elements in the same order;
 * `gap` and `height` are the space before the element and its height as last written.
 */
interface RowGroup {
  el: HTMLDivElement;
  row: number;
  xs: number[];
  hits: HTMLDivElement[];
  gap: number;
  height: number;
}

/** A run of spans [start, end) on one row. */
interface Run {
  row: number;
  start: number;
  end: number;
}

/**
 * A Svelte action on the container: draws `spans` as elements of class "find-hit", each at its row. The
 * container must lay its children out one below the other from its top (a block of its own, such as one
 * placed absolutely, so that the first row's space stays inside it).
 */
export function findHitLayer(node: HTMLElement, params: FindLayerParams) {
  /** The rows shown, in row order, which is also their order in the container. */
  let shown: RowGroup[] = [];
  const spare: RowGroup[] = [];

  function update({ spans, rowHeight }: FindLayerParams): void {
    const runs = runsOf(spans);
    const at = new Map<number, number>();
    for (let i = 0; i < shown.length; i++) at.set(shown[i].row, i);
    const next: RowGroup[] = [];
    // The rows not yet kept: the next one of `shown` that may be, and the new runs waiting for an element.
    let p = 0;
    let waiting: Run[] = [];
    // Right after a row kept, the row element next in order is tried first: if it shows the same rectangles,
    // taking it leaves every element in place and changes at most its space, as an Enter above needs, even
    // where lines of equal rectangles follow one another. Else lines inserted or removed above moved the
    // rows below by one offset, so the row that offset away is tried, then the row's own place and its
    // neighbours.
    let shift = 0;
    const keptAt = (row: number, run: Run) => {
      const i = at.get(row);
      return i !== undefined && i >= p && showsRun(shown[i], spans, run.start, run.end) ? i : -1;
    };
    /** Gives the waiting runs the rows of `shown` from `p` to `end`, then new elements before `before`. */
    const settle = (end: number, before: Element | null) => {
      let k = 0;
      for (; k < waiting.length && p < end; k++, p++) {
        const g = shown[p];
        g.row = waiting[k].row;
        fill(g, xsOf(spans, waiting[k].start, waiting[k].end));
        next.push(g);
      }
      for (; p < end; p++) hide(shown[p]);
      for (; k < waiting.length; k++) {
        const g = spare.pop() ?? makeGroup();
        g.row = waiting[k].row;
        g.el.style.display = '';
        node.insertBefore(g.el, before);
        fill(g, xsOf(spans, waiting[k].start, waiting[k].end));
        next.push(g);
      }
      waiting = [];
    };
    const hide = (g: RowGroup) => {
      g.el.style.display = 'none';
      spare.push(g);
    };
    for (const run of runs) {
      const follows = waiting.length === 0 && p < shown.length && showsRun(shown[p], spans, run.start, run.end);
      let i = follows ? p : keptAt(run.row - shift, run);
      if (i < 0 && shift !== 0) i = keptAt(run.row, run);
      if (i < 0) i = keptAt(run.row - 1, run);
      if (i < 0) i = keptAt(run.row + 1, run);
      if (i < 0) {
        waiting.push(run);
        continue;
      }
      settle(i, shown[i].el);
      const g = shown[i];
      shift = run.row - g.row;
      g.row = run.row;
      next.push(g);
      p = i + 1;
    }
    settle(shown.length, null);
    // Only now are the rows final: each one's space is the rows between it and the row before.
    let below = 0;
    for (const g of next) {
      const gap = (g.row - below) * rowHeight;
      if (g.gap !== gap) g.el.style.marginTop = `${(g.gap = gap)}px`;
      if (g.height !== rowHeight) g.el.style.height = `${(g.height = rowHeight)}px`;
      below = g.row + 1;
    }
    shown = next;
  }

  update(params);
  return { update };
}

/** The runs of one row each, in row order. */
function runsOf(spans: readonly FindSpan[]): Run[] {
  const runs: Run[] = [];
  for (let i = 0; i < spans.length; i++) {
    if (i === 0 || spans[i].row !== spans[i - 1].row) runs.push({ row: spans[i].row, start: i, end: i });
    runs[runs.length - 1].end = i + 1;
  }
  for (let k = 1; k < runs.length; k++) {
    if (runs[k].row < runs[k - 1].row) return runs.sort((a, b) => a.row - b.row);
  }
  return runs;
}

/**
 * Puts a group's rectangles at `xs`, which the group keeps, writing only those that moved, and adds or drops
 * elements to match.
 */
function fill(g: RowGroup, xs: number[]): void {
  const count = xs.length / 2;
  for (let k = 0; k < count; k++) {
    const x0 = xs[2 * k];
    const x1 = xs[2 * k + 1];
    let el = g.hits[k];
    if (!el) {
      el = document.createElement('div');
      el.className = 'find-hit';
      g.hits.push(el);
      g.el.append(el);
    } else if (g.xs[2 * k] === x0 && g.xs[2 * k + 1] === x1) {
      continue;
    }
    el.style.cssText = `top: 0; height: 100%; left: ${x0}px; width: ${x1 - x0}px;`;
  }
  for (const el of g.hits.splice(count)) el.remove();
  g.xs = xs;
}

function makeGroup(): RowGroup {
  const el = document.createElement('div');
  el.className = 'find-row';
  return { el, row: -1, xs: [], hits: [], gap: -1, height: -1 };
}

/** Whether a group shows the spans [start, end), which lie on one row. */
function showsRun(g: RowGroup, spans: readonly FindSpan[], start: number, end: number): boolean {
  const xs = g.xs;
  if (xs.length !== 2 * (end - start)) return false;
  for (let i = start, j = 0; i < end; i++, j += 2) if (xs[j] !== spans[i].x0 || xs[j + 1] !== spans[i].x1) return false;
  return true;
}

/** The x pairs of the spans [start, end). */
function xsOf(spans: readonly FindSpan[], start: number, end: number): number[] {
  const xs: number[] = [];
  for (let i = start; i < end; i++) xs.push(spans[i].x0, spans[i].x1);
  return xs;
}
