// The editor's text rows, drawn into one container element by hand rather than by the component's template.
// Each row element keeps its slot (see `slotOf`) and shows whatever row scrolls into it; a row handed back
// as the same record as before is not touched. Enter near the top of a note gives every row below it new
// text: here that is a class and a text write per row, where the template ran a block of effects for each.

import { type MountedWindow, type VisibleLine, fillRow, rowClass, slotOf } from './mountedWindow';

export interface RowLayerParams {
  win: MountedWindow;
  rowHeight: number;
  /** A row drawn elsewhere (the one that shows a composition), or -1. */
  skipRow: number;
}

interface Slot {
  el: HTMLDivElement;
  /** The record shown, null when the element must be drawn again. */
  row: VisibleLine | null;
}

/** A Svelte action on the container: draws the window's rows as elements of class "row", each at its row. */
export function rowLayer(node: HTMLElement, params: RowLayerParams) {
  let slots: (Slot | undefined)[] = [];
  let rowHeight = -1;
  let used: boolean[] = [];

  function update({ win, rowHeight: height, skipRow }: RowLayerParams): void {
    if (height !== rowHeight || win.slots !== slots.length) {
      // Slots are counted from the viewport's height: a new count maps rows to slots anew.
      if (win.slots !== slots.length) {
        for (const s of slots) s?.el.remove();
        slots = new Array<Slot | undefined>(win.slots);
        used = new Array<boolean>(win.slots);
      }
      for (const s of slots) if (s) s.row = null;
      rowHeight = height;
    }
    used.fill(false);
    for (const row of win.visibleLines) {
      if (row.yRow === skipRow) continue;
      const at = slotOf(row.yRow, win);
      used[at] = true;
      let s = slots[at];
      if (!s) {
        s = slots[at] = { el: document.createElement('div'), row: null };
        node.append(s.el);
      } else if (s.row === row) {
        continue;
      }
      const base = rowClass(row.tokens);
      const cls = base ? `row ${base}` : 'row';
      if (s.el.className !== cls) s.el.className = cls;
      if (s.row?.yRow !== row.yRow) s.el.style.cssText = `top: ${row.yRow * rowHeight}px; height: ${rowHeight}px`;
      fillRow(s.el, row.tokens, base);
      s.row = row;
    }
    // Slots with no row now: the window ended above them, or their row is drawn elsewhere.
    for (let at = 0; at < slots.length; at++) {
      const s = slots[at];
      if (s && !used[at]) {
        s.el.remove();
        slots[at] = undefined;
      }
    }
  }

  update(params);
  return {
    update,
    destroy: () => {
      for (const s of slots) s?.el.remove();
    },
  };
}
