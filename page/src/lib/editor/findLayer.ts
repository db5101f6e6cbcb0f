// The find bar's hit rectangles, drawn into one container element by hand rather than by the component's
// template: a query of many hits puts hundreds of rectangles on the mounted rows, and Enter near the top
// of a note moves them all. The rectangles of one row sit in an element of their own at the row's top, each
// placed across the row; a row that shows the same rectangles as a row drawn before takes over that row's
// element and only moves it, so Enter moves one element per row below it and writes no rectangle. The
// elements of rows gone are hidden and kept for the next ones instead of being made again.

import type { FindSpan } from './find';

export interface FindLayerParams {
  spans: readonly FindSpan[];
  rowHeight: number;
}

/** One row's rectangles: `xs` holds each one's x0 and x1 in turn, `hits` their elements in the same order. */
interface RowGroup {
  el: HTMLDivElement;
  row: number;
  xs: number[];
  hits: HTMLDivElement[];
}

/** A Svelte action on the container: draws `spans` as elements of class "find-hit", each at its row. */
export function findHitLayer(node: HTMLElement, params: FindLayerParams) {
  let drawn = new Map<number, RowGroup>();
  let rowHeight = params.rowHeight;
  const spare: RowGroup[] = [];

  /** Shows a group at a row, its height the row's. */
  const place = (g: RowGroup, row: number) => {
    g.row = row;
    g.el.style.cssText = `position: absolute; left: 0; top: ${row * rowHeight}px; height: ${rowHeight}px; pointer-events: none;`;
  };

  function update({ spans, rowHeight: height }: FindLayerParams): void {
    const resized = height !== rowHeight;
    rowHeight = height;
    // Each row's x pairs, rows in the order met.
    const wanted = new Map<number, number[]>();
    for (const { row, x0, x1 } of spans) {
      const xs = wanted.get(row);
      if (xs) xs.push(x0, x1);
      else wanted.set(row, [x0, x1]);
    }
    const next = new Map<number, RowGroup>();
    let open: number[] = [];
    // A row drawn as before keeps its element untouched.
    for (const [row, xs] of wanted) {
      const old = drawn.get(row);
      if (old && !resized && sameXs(old.xs, xs)) {
        drawn.delete(row);
        next.set(row, old);
      } else {
        open.push(row);
      }
    }
    // A row that looks like one drawn at another row takes its element and moves it.
    if (open.length > 0 && drawn.size > 0 && !resized) {
      const byLook = new Map<number, RowGroup[]>();
      for (const g of drawn.values()) {
        const key = lookKey(g.xs);
        const same = byLook.get(key);
        if (same) same.push(g);
        else byLook.set(key, [g]);
      }
      open = open.filter((row) => {
        const xs = wanted.get(row)!;
        const same = byLook.get(lookKey(xs));
        const k = same ? same.findIndex((g) => sameXs(g.xs, xs)) : -1;
        if (k < 0) return true;
        const g = same!.splice(k, 1)[0];
        drawn.delete(g.row);
        g.row = row;
        g.el.style.top = `${row * rowHeight}px`;
        next.set(row, g);
        return false;
      });
    }
    // The rest take the element at their row, else one left over, and get their rectangles placed.
    open = open.filter((row) => {
      const g = drawn.get(row);
      if (!g) return true;
      drawn.delete(row);
      if (resized) place(g, row);
      fill(g, wanted.get(row)!);
      next.set(row, g);
      return false;
    });
    const leftOver = [...drawn.values()];
    for (const row of open) {
      const old = leftOver.pop();
      if (old) drawn.delete(old.row);
      const g = old ?? spare.pop() ?? makeGroup();
      place(g, row);
      if (g.el.parentNode !== node) node.append(g.el);
      fill(g, wanted.get(row)!);
      next.set(row, g);
    }
    // Hidden rather than taken out: a node removed costs the web view more than a style written.
    for (const g of drawn.values()) {
      g.el.style.display = 'none';
      spare.push(g);
    }
    drawn = next;
  }

  update(params);
  return { update };
}

/** Puts a group's rectangles at `xs`, writing only those that moved, and adds or drops elements to match. */
function fill(g: RowGroup, xs: readonly number[]): void {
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
  g.xs = xs.slice();
}

function makeGroup(): RowGroup {
  const el = document.createElement('div');
  el.className = 'find-row';
  return { el, row: -1, xs: [], hits: [] };
}

function sameXs(a: readonly number[], b: readonly number[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

/** A number that rows of equal rectangles share, and rows of different ones seldom do. */
function lookKey(xs: readonly number[]): number {
  let h = xs.length;
  for (let i = 0; i < xs.length; i++) h = (Math.imul(h, 31) + Math.round(xs[i] * 64)) | 0;
  return h;
}
