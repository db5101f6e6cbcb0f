// The editor's text rows, drawn into one container element by hand rather than by the component's template.
// A row handed back as the same record as before keeps its element untouched. A row whose text and styles
// some element already shows (Enter near the top moves every row below it down by one) takes that element
// and only moves it, so WebKit lays out no text again; only rows new to the window get their text written,
// into the elements of rows that left it, of the same shape where one is free.

import { type MountedWindow, type VisibleLine, collapsesAlike, rowClass } from '../editor/mountedWindow';
import { fillRow, rowShape } from './rowNodes';

export interface RowLayerParams {
  win: MountedWindow;
  rowHeight: number;
  /** A row drawn elsewhere (the one that shows a composition), or -1. */
  skipRow: number;
}

interface Drawn {
  el: HTMLDivElement;
  /** The record shown, null when the element must be drawn again. */
  row: VisibleLine | null;
  /** The height set on the element, so that a move writes its top alone. */
  height: number;
  /** The element's classes and the shape of the nodes drawn in it (see `rowShape`), null while it holds none. */
  shape: string | null;
}

/** Whether two rows show the same pieces: cut at the same columns from the same line, they are styled alike. */
const sameContent = (a: VisibleLine, b: VisibleLine) =>
  a.startCol === b.startCol && a.text.length === b.text.length && a.lineText === b.lineText;

/** Whether two rows show the same text in the same styles, wherever they were cut from. */
function samePieces(a: VisibleLine, b: VisibleLine): boolean {
  if (a.text !== b.text || a.tokens.length !== b.tokens.length) return false;
  for (let i = 0; i < a.tokens.length; i++) {
    const s = a.tokens[i];
    const t = b.tokens[i];
    if (s.text !== t.text || s.bold !== t.bold || s.underline !== t.underline || s.strike !== t.strike) return false;
  }
  return true;
}

/** A row's classes for the classes of its style (`base`). */
function classOf(row: VisibleLine, base: string): string {
  // A row whose white space may collapse without a change to see is laid out faster so.
  return `row${base ? ` ${base}` : ''}${collapsesAlike(row.text, row.tokens) ? ' spaces-collapse' : ''}`;
}

const shapeOf = (cls: string, row: VisibleLine, base: string) => cls + rowShape(row.tokens, base);

/** A Svelte action on the container: draws the window's rows as elements of class "row", each at its row. */
export function rowLayer(node: HTMLElement, params: RowLayerParams) {
  let drawn: Drawn[] = [];
  let rowHeight = -1;

  const place = (d: Drawn, row: VisibleLine) => {
    if (d.height === rowHeight) {
      d.el.style.top = `${row.yRow * rowHeight}px`;
    } else {
      d.el.style.cssText = `top: ${row.yRow * rowHeight}px; height: ${rowHeight}px`;
      d.height = rowHeight;
    }
  };

  /** Draws a row into an element: its classes, its place and its pieces. */
  const draw = (d: Drawn, row: VisibleLine, base: string, cls: string, shape: string) => {
    if (d.el.className !== cls) d.el.className = cls;
    place(d, row);
    fillRow(d.el, row.tokens, base);
    d.row = row;
    d.shape = shape;
  };

  /**
   * The common update of a typed key: every element's row is in the window at the same place, and only some
   * records are new. Each element keeps its row, and those whose record is new are drawn again, as the full
   * update below would do, without gathering the elements into maps and lists on every key. False, with
   * nothing done, when the rows moved, or when a new record shows the text of another changed element:
   * the full update then moves that element instead.
   */
  function updateInPlace(win: MountedWindow, skipRow: number): boolean {
    const rows = win.visibleLines;
    // The window's rows are consecutive from its first.
    const at = (yRow: number): VisibleLine | undefined => rows[yRow - win.visibleStart];
    if (drawn.length !== rows.length - (at(skipRow) ? 1 : 0)) return false;
    for (const d of drawn) {
      const row = d.row && at(d.row.yRow);
      if (!row || row.yRow === skipRow) return false;
      if (row === d.row) continue;
      for (const o of drawn) {
        if (o !== d && o.row?.lineText === row.lineText && o.row !== at(o.row.yRow)) return false;
      }
    }
    for (const d of drawn) {
      const row = at(d.row!.yRow)!;
      if (row === d.row) continue;
      // At the same place and height, a row that shows the same pieces needs nothing written: typing in a
      // line that wraps makes new records for all of its rows, while the text of one or two changes.
      if (sameContent(d.row!, row) || samePieces(d.row!, row)) {
        d.row = row;
      } else {
        const base = rowClass(row.tokens);
        const cls = classOf(row, base);
        draw(d, row, base, cls, shapeOf(cls, row, base));
      }
    }
    return true;
  }

  function update({ win, rowHeight: height, skipRow }: RowLayerParams): void {
    if (height !== rowHeight) {
      for (const d of drawn) d.row = null;
      rowHeight = height;
    }
    if (updateInPlace(win, skipRow)) return;
    const byRecord = new Map<VisibleLine, Drawn>();
    for (const d of drawn) if (d.row) byRecord.set(d.row, d);
    const next: Drawn[] = [];
    const kept = new Set<Drawn>();
    const open: VisibleLine[] = [];
    for (const row of win.visibleLines) {
      if (row.yRow === skipRow) continue;
      const d = byRecord.get(row);
      if (d) {
        kept.add(d);
        next.push(d);
      } else {
        open.push(row);
      }
    }
    // The elements no row kept, by the line they show.
    const free = new Map<string, Drawn[]>();
    const spare: Drawn[] = [];
    for (const d of drawn) {
      if (kept.has(d)) continue;
      if (!d.row) spare.push(d);
      else {
        const list = free.get(d.row.lineText);
        if (list) list.push(d);
        else free.set(d.row.lineText, [d]);
      }
    }
    const unplaced: VisibleLine[] = [];
    for (const row of open) {
      const list = free.get(row.lineText);
      const at = list ? list.findIndex((d) => sameContent(d.row!, row)) : -1;
      if (at < 0) {
        unplaced.push(row);
        continue;
      }
      const d = list!.splice(at, 1)[0];
      place(d, row);
      d.row = row;
      next.push(d);
    }
    for (const list of free.values()) spare.push(...list);
    // A row takes the element that stood at its place where one is free: the rows of a line being typed into
    // then keep theirs, and only the pieces whose text changed are written (typing at the end of a long
    // wrapped line changes its last row alone). Else it takes one that drew a row of the same shape, whose
    // nodes then only take new texts: rows of all shapes leave a scrolled window as others come in, and a
    // row of another shape made its spans anew, each styled and laid out afresh.
    const atRow = new Map<number, Drawn>();
    const byShape = new Map<string | null, Drawn[]>();
    for (const d of spare) {
      if (d.row) atRow.set(d.row.yRow, d);
      const list = byShape.get(d.shape);
      if (list) list.push(d);
      else byShape.set(d.shape, [d]);
    }
    const taken = new Set<Drawn>();
    const untaken = (list: Drawn[] | undefined) => {
      while (list && list.length > 0) {
        const d = list.pop()!;
        if (!taken.has(d)) return d;
      }
      return undefined;
    };
    for (const row of unplaced) {
      const base = rowClass(row.tokens);
      const cls = classOf(row, base);
      const shape = shapeOf(cls, row, base);
      let d = atRow.get(row.yRow);
      if (d && taken.has(d)) d = undefined;
      d ??= untaken(byShape.get(shape)) ?? untaken(spare);
      if (!d) {
        d = { el: document.createElement('div'), row: null, height: -1, shape: null };
        node.append(d.el);
      }
      draw(d, row, base, cls, shape);
      taken.add(d);
      next.push(d);
    }
    for (const d of spare) if (!taken.has(d)) d.el.remove();
    drawn = next;
  }

  update(params);
  return {
    update,
    destroy: () => {
      for (const d of drawn) d.el.remove();
    },
  };
}
