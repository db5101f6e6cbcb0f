// The sidebar's selection rules: which rows are listed, and how plain, Mod and Shift clicks and a right
// click change the selected set and its anchor. The set keeps the order in which ids were added.

import type { Group } from './dateGrouping';

export interface NoteSelection {
  selected: Set<string>;
  /** The id a Shift-click range is measured from. */
  anchor: string | null;
}

export interface ClickModifiers {
  shift: boolean;
  /** Ctrl or Meta. */
  mod: boolean;
}

/** The listed note ids in display order; rows of collapsed groups are not listed. */
export function visibleIds(groups: readonly Group[], collapsed: ReadonlySet<string>): string[] {
  const ids: string[] = [];
  for (const group of groups) {
    if (collapsed.has(group.key)) continue;
    for (const note of group.entries) ids.push(note.id);
  }
  return ids;
}

/** The selection after a left click on `id`, and whether the note is to be opened. */
export function clickSelection(
  state: NoteSelection,
  id: string,
  mods: ClickModifiers,
  visible: readonly string[],
): NoteSelection & { open: boolean } {
  if (mods.shift) {
    const from = visible.indexOf(state.anchor ?? id);
    const to = visible.indexOf(id);
    // An anchor that is no longer listed (its group collapsed, the note gone) gives no range.
    const selected =
      from < 0 || to < 0
        ? new Set([id])
        : new Set(visible.slice(Math.min(from, to), Math.max(from, to) + 1));
    return { selected, anchor: state.anchor, open: false };
  }
  if (mods.mod) {
    const selected = new Set(state.selected);
    if (selected.has(id)) selected.delete(id);
    else selected.add(id);
    return { selected, anchor: id, open: false };
  }
  return { selected: new Set([id]), anchor: id, open: true };
}

/**
 * The notes a right click on `id` acts on, and the selection after it: a right click inside a
 * multi-selection acts on the whole selection and keeps it; elsewhere it selects the clicked row alone.
 */
export function contextSelection(state: NoteSelection, id: string): NoteSelection & { targets: string[] } {
  if (state.selected.has(id)) {
    const targets = state.selected.size > 1 ? [...state.selected] : [id];
    return { selected: state.selected, anchor: state.anchor, targets };
  }
  return { selected: new Set([id]), anchor: id, targets: [id] };
}

/** The delete item's label: "삭제", or "삭제 (3개)" for three notes. */
export function deleteLabel(count: number): string {
  return count === 1 ? '삭제' : `삭제 (${count}개)`;
}
