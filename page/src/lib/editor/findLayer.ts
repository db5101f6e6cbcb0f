// The find bar's hit rectangles, drawn into one container element by hand rather than by the component's
// template: a query of many hits puts hundreds of rectangles on the mounted rows, and Enter near the top
// of a note moves them all. Each rectangle keeps its element while its row shows a hit of the same place,
// so a key rewrites only the rectangles that changed; the elements of hits gone are kept aside for the
// next ones instead of being made again.

import type { FindSpan } from './find';

export interface FindLayerParams {
  spans: readonly FindSpan[];
  rowHeight: number;
}

interface Drawn {
  el: HTMLDivElement;
  row: number;
  x0: number;
  x1: number;
}

/** Hits on one row beyond this many are not told apart by their key: none is that narrow. */
const RANK_LIMIT = 1 << 16;

/** A Svelte action on the container: draws `spans` as elements of class "find-hit", each at its row. */
export function findHitLayer(node: HTMLElement, params: FindLayerParams) {
  let drawn = new Map<number, Drawn>();
  let rowHeight = params.rowHeight;
  const spare: HTMLDivElement[] = [];

  const place = (d: Drawn) => {
    d.el.style.cssText = `top: ${d.row * rowHeight}px; height: ${rowHeight}px; left: ${d.x0}px; width: ${d.x1 - d.x0}px;`;
  };

  function update({ spans, rowHeight: height }: FindLayerParams): void {
    const resized = height !== rowHeight;
    rowHeight = height;
    const next = new Map<number, Drawn>();
    const added: { key: number; row: number; x0: number; x1: number }[] = [];
    let rank = 0;
    for (let i = 0; i < spans.length; i++) {
      const { row, x0, x1 } = spans[i];
      rank = i > 0 && spans[i - 1].row === row ? rank + 1 : 0;
      // A rectangle is known by its row and its rank on the row.
      const key = row * RANK_LIMIT + rank;
      const old = drawn.get(key);
      if (old) {
        drawn.delete(key);
        if (resized || old.x0 !== x0 || old.x1 !== x1) {
          old.x0 = x0;
          old.x1 = x1;
          place(old);
        }
        next.set(key, old);
      } else {
        added.push({ key, row, x0, x1 });
      }
    }
    // The elements of the rectangles gone serve the new ones; those left over leave the container.
    for (const gone of drawn.values()) spare.push(gone.el);
    for (const { key, row, x0, x1 } of added) {
      const d = { el: spare.pop() ?? makeHit(), row, x0, x1 };
      place(d);
      if (d.el.parentNode !== node) node.append(d.el);
      next.set(key, d);
    }
    for (const el of spare) if (el.parentNode === node) el.remove();
    drawn = next;
  }

  update(params);
  return { update };
}

function makeHit(): HTMLDivElement {
  const el = document.createElement('div');
  el.className = 'find-hit';
  return el;
}
