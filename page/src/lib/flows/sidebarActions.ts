// What the note sidebar does on its own: row clicks and the row context menu, opening a workspace folder,
// and reopening the remembered workspace when the page starts.

import { ipc } from '../client/ipc';
import { clickSelection, contextSelection, deleteLabel, visibleIds } from '../rules/noteSelection';
import { openContextMenu } from '../stores/contextMenu';
import { get } from '../stores/observable';
import { readStored } from '../stores/storage';
import { collapsedGroups, selectedNoteIds, selectionAnchor, toast } from '../stores/ui';
import { sortedGroups } from '../stores/workspace';
import { requestDelete } from './actions';
import { LAST_WORKSPACE_KEY, loadWorkspace, openNote } from './tabManager';

function currentSelection() {
  return { selected: get(selectedNoteIds), anchor: get(selectionAnchor) };
}

function select(selected: Set<string>, anchor: string | null): void {
  selectedNoteIds.set(selected);
  selectionAnchor.set(anchor);
}

/** Plain click: select and open; Mod-click: toggle; Shift-click: the listed range from the anchor. */
export function handleEntryClick(id: string, event: MouseEvent): void {
  // The listed ids are only needed here, so they are taken at the click rather than on every regrouping.
  const visible = visibleIds(get(sortedGroups), get(collapsedGroups));
  const mods = { shift: event.shiftKey, mod: event.ctrlKey || event.metaKey };
  const next = clickSelection(currentSelection(), id, mods, visible);
  select(next.selected, next.anchor);
  if (next.open) void openNote(id);
}

export function handleEntryContextMenu(id: string, event: MouseEvent): void {
  const state = currentSelection();
  const { selected, anchor, targets } = contextSelection(state, id);
  if (selected !== state.selected) select(selected, anchor);
  openContextMenu(event.clientX, event.clientY, [
    {
      label: 'Finder에서 보기',
      disabled: targets.length !== 1,
      onSelect: async () => {
        try {
          await ipc.revealNote(id);
        } catch (err) {
          console.error(err);
          toast('Failed to reveal in Finder');
        }
      },
    },
    { label: deleteLabel(targets.length), danger: true, onSelect: () => requestDelete(targets) },
  ]);
}

/** "Open…": the folder picker, then the picked workspace; the one open so far stays when that fails. */
export async function chooseWorkspace(): Promise<void> {
  let picked: string | null;
  try {
    picked = await ipc.pickWorkspace();
  } catch (err) {
    console.error(err);
    return;
  }
  if (picked === null) return;
  try {
    await loadWorkspace(picked);
  } catch (err) {
    console.error(err);
    toast('Failed to open workspace');
  }
}

/** At page start: reopens the remembered workspace; a failure leaves the page without one, silently. */
export function restoreLastWorkspace(): void {
  const path = readStored(LAST_WORKSPACE_KEY);
  if (!path) return;
  loadWorkspace(path).catch((err) => console.error('restore last workspace failed', err));
}
