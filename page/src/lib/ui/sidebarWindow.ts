// Which lines of the sidebar's list are drawn: the group headers and note rows in view and a few beyond each
// end. Every line has one height, so the list is laid out by arithmetic; a workspace of thousands of notes
// then costs, at start and on every regrouping, what its visible part does.

import type { Group } from '../rules/dateGrouping';

/** Height of a group header and of a note row alike, in CSS pixels. */
export const LINE_HEIGHT = 24;
/** Lines drawn beyond each end of the view, so a short scroll shows drawn lines at once. */
export const OVERSCAN = 10;

/** The drawn part of one group: its header or not, and its entries from `from` up to, not including, `to`. */
export interface GroupPart {
  group: Group;
  header: boolean;
  from: number;
  to: number;
}

export interface SidebarWindow {
  /** Height of every line, drawn or not. */
  height: number;
  /** Offset of the first drawn line. */
  top: number;
  parts: GroupPart[];
}

/** The lines drawn for a view of `viewHeight` pixels scrolled by `scrollTop`; collapsed groups list no rows. */
export function sidebarWindow(
  groups: readonly Group[],
  collapsed: ReadonlySet<string>,
  scrollTop: number,
  viewHeight: number,
): SidebarWindow {
  const first = Math.max(0, Math.floor(scrollTop / LINE_HEIGHT) - OVERSCAN);
  const end = Math.ceil((scrollTop + viewHeight) / LINE_HEIGHT) + OVERSCAN;
  const parts: GroupPart[] = [];
  let line = 0;
  for (const group of groups) {
    const rows = collapsed.has(group.key) ? 0 : group.entries.length;
    const next = line + 1 + rows;
    if (next > first && line < end) {
      // Entry i sits on line + 1 + i.
      const from = Math.max(0, first - line - 1);
      parts.push({ group, header: line >= first, from, to: Math.max(from, Math.min(rows, end - line - 1)) });
    }
    line = next;
  }
  return { height: line * LINE_HEIGHT, top: Math.min(first, line) * LINE_HEIGHT, parts };
}
