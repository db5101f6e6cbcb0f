// The find bar's hit rectangles, drawn into one container element by hand rather than by the component's
// template: a query of many hits puts hundreds of rectangles on the mounted rows, and Enter near the top
// of a note moves them all. The rectangles of one row are drawn into a canvas of their own at the row's top;
// a row that shows the same rectangles as a row drawn before takes over that row's canvas and only moves it,
// so Enter moves one element per row below it and draws no rectangle. The canvases of rows gone are hidden
// and kept for the next ones instead of being made again.
// A canvas rather than an element per rectangle: the web view without compositing repaints every rectangle
// below an Enter, about 12 µs for a box with a see-through border, and a row's canvas costs it far less.

import type { RowHits } from '../editor/findSpans';

export interface FindLayerParams {
  /** Each row at most once. */
  rows: readonly RowHits[];
  rowHeight: number;
}

/** One row's rectangles: `xs` holds each one's x0 and x1 in turn. */
interface RowGroup {
  el: HTMLCanvasElement;
  row: number;
  xs: readonly number[];
}

/** How the rectangles are drawn: a fill, and an edge one pixel wide inside it. */
interface HitLook {
  fill: string;
  edge: string;
}

/**
 * A Svelte action on the container: draws the rows' rectangles, in the colours of the container's custom
 * properties --find-hit-fill and --find-hit-edge, one canvas of class "find-row" per row.
 */
export function findHitLayer(node: HTMLElement, params: FindLayerParams) {
  let drawn = new Map<number, RowGroup>();
  let rowHeight = params.rowHeight;
  const spare: RowGroup[] = [];
  const style = getComputedStyle(node);
  const look: HitLook = {
    fill: style.getPropertyValue('--find-hit-fill'),
    edge: style.getPropertyValue('--find-hit-edge'),
  };

  /** Shows a group at a row, its height the row's. */
  const place = (g: RowGroup, row: number) => {
    g.row = row;
    g.el.style.cssText = `position: absolute; left: 0; top: ${row * rowHeight}px; height: ${rowHeight}px; pointer-events: none;`;
  };
  const fill = (g: RowGroup, xs: readonly number[]) => draw(g, xs, rowHeight, look);

  function update({ rows, rowHeight: height }: FindLayerParams): void {
    const resized = height !== rowHeight;
    rowHeight = height;
    const next = new Map<number, RowGroup>();
    // A row drawn as before keeps its element untouched.
    let open: RowHits[] = [];
    for (const r of rows) {
      const old = drawn.get(r.row);
      if (old && !resized && sameXs(old.xs, r.xs)) {
        drawn.delete(r.row);
        next.set(r.row, old);
      } else {
        open.push(r);
      }
    }
    // A row that looks like one drawn at another row takes its element and moves it. Lines inserted or
    // removed above move the rows below them by one offset, so the row that offset away is tried first,
    // then the neighbours, and only then every row left.
    if (open.length > 0 && drawn.size > 0 && !resized) {
      let byLook: Map<number, RowGroup[]> | null = null;
      let shift = 1;
      const unclaimed = (at: number, r: RowHits) => {
        const g = drawn.get(at);
        return g && sameXs(g.xs, r.xs) ? g : undefined;
      };
      const alike = (r: RowHits) => {
        byLook ??= groupsByLook(drawn.values());
        return byLook.get(lookKey(r.xs))?.find((g) => drawn.get(g.row) === g && sameXs(g.xs, r.xs));
      };
      open = open.filter((r) => {
        const g = unclaimed(r.row - shift, r) ?? unclaimed(r.row - 1, r) ?? unclaimed(r.row + 1, r) ?? alike(r);
        if (!g) return true;
        drawn.delete(g.row);
        shift = r.row - g.row;
        g.row = r.row;
        g.el.style.top = `${r.row * rowHeight}px`;
        next.set(r.row, g);
        return false;
      });
    }
    // The rest take the element at their row, else one left over, and get their rectangles placed.
    open = open.filter((r) => {
      const g = drawn.get(r.row);
      if (!g) return true;
      drawn.delete(r.row);
      if (resized) place(g, r.row);
      fill(g, r.xs);
      next.set(r.row, g);
      return false;
    });
    const leftOver = [...drawn.values()];
    for (const r of open) {
      const old = leftOver.pop();
      if (old) drawn.delete(old.row);
      const g = old ?? spare.pop() ?? makeGroup();
      place(g, r.row);
      if (g.el.parentNode !== node) node.append(g.el);
      fill(g, r.xs);
      next.set(r.row, g);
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

/**
 * Draws a group's rectangles at `xs`, which the group keeps, into its canvas sized to them, in device pixels
 * at the edges a box of theirs would snap to.
 */
function draw(g: RowGroup, xs: readonly number[], rowHeight: number, look: HitLook): void {
  g.xs = xs;
  const scale = window.devicePixelRatio || 1;
  let right = 0;
  for (let k = 1; k < xs.length; k += 2) right = Math.max(right, xs[k]);
  const width = Math.ceil(right * scale);
  const height = Math.round(rowHeight * scale);
  // A new size clears the canvas; the same one keeps what it holds.
  if (g.el.width !== width || g.el.height !== height) {
    g.el.width = width;
    g.el.height = height;
  }
  g.el.style.width = `${width / scale}px`;
  const ctx = g.el.getContext('2d');
  if (!ctx) return;
  ctx.clearRect(0, 0, width, height);
  const line = Math.max(1, Math.round(scale));
  ctx.fillStyle = look.fill;
  ctx.strokeStyle = look.edge;
  ctx.lineWidth = line;
  for (let k = 0; k < xs.length; k += 2) {
    const x0 = Math.round(xs[k] * scale);
    const x1 = Math.round(xs[k + 1] * scale);
    ctx.fillRect(x0, 0, x1 - x0, height);
    ctx.strokeRect(x0 + line / 2, line / 2, x1 - x0 - line, height - line);
  }
}

/** Groups by `lookKey` of their rectangles. */
function groupsByLook(groups: Iterable<RowGroup>): Map<number, RowGroup[]> {
  const byLook = new Map<number, RowGroup[]>();
  for (const g of groups) {
    const key = lookKey(g.xs);
    const same = byLook.get(key);
    if (same) same.push(g);
    else byLook.set(key, [g]);
  }
  return byLook;
}

function makeGroup(): RowGroup {
  const el = document.createElement('canvas');
  el.className = 'find-row';
  return { el, row: -1, xs: [] };
}

/** Whether two rows' rectangles are the same. */
function sameXs(a: readonly number[], b: readonly number[]): boolean {
  if (a === b) return true;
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
