// The user actions that the keyboard shortcuts, the application menu, the tab bar and the sidebar share.
// Each reports its own failure on the console and as its toast; none is awaited by its caller.

import { type KeysReturnedTo, startTypeAhead } from '../editorView/typeAhead';
import { confirmDelete } from '../stores/confirmDelete';
import { zoomIn, zoomOut, zoomReset } from '../stores/fontSize';
import { get } from '../stores/observable';
import { toggleSidebar } from '../stores/sidebar';
import { spotlightOpen } from '../stores/spotlight';
import { activeTabId, getBuffer, openTabs } from '../stores/tabs';
import { toast } from '../stores/ui';
import { notes } from '../stores/workspace';
import type { MenuActionId } from './menu';
import { closeNoteTab, createAndOpenNote, deleteNotes } from './tabManager';

/** Activates the next (+1) or previous (−1) tab, wrapping; with no active tab the first counts as active. */
export function cycleTab(dir: 1 | -1): void {
  const tabs = get(openTabs);
  const n = tabs.length;
  if (n === 0) return;
  const i = Math.max(0, tabs.findIndex((t) => t.id === get(activeTabId)));
  activeTabId.set(tabs[(i + dir + n) % n].id);
}

/**
 * Makes a note and shows it. What is typed from this press on goes into it, also the keys typed before the
 * host has answered; when no note is made they go back into the note that was active, or stay on screen.
 */
export function newNote(): void {
  const typed = startTypeAhead(get(activeTabId));
  const isOpen = (id: string) => getBuffer(id) !== undefined && get(openTabs).some((t) => t.id === id);
  const giveBack = (failure: string | null) => {
    const where = typed.giveBack(isOpen);
    if (where.to === 'note') activeTabId.set(where.id);
    const message = failure ?? (where.to === 'nothing' ? null : 'No note was made');
    if (message !== null) toast(message + typedWentTo(where));
  };
  createAndOpenNote((id) => typed.deliver(id)).then(
    (made) => {
      if (!made) giveBack(null);
    },
    (err) => {
      console.error(err);
      giveBack('Failed to create note');
    },
  );
}

function typedWentTo(where: KeysReturnedTo): string {
  if (where.to === 'note') return `: what you typed went into “${get(openTabs).find((t) => t.id === where.id)?.title}”`;
  if (where.to === 'screen') return ': what you typed is kept on screen';
  return '';
}

export function closeTab(id: string): void {
  closeNoteTab(id).catch((err) => {
    console.error(err);
    toast('Failed to close tab');
  });
}

/** Closes the active tab; false when no tab is active. */
export function closeActiveTab(): boolean {
  const id = get(activeTabId);
  if (id === null) return false;
  closeTab(id);
  return true;
}

export function toggleSpotlight(): void {
  spotlightOpen.update((open) => !open);
}

/** Posts the move-to-trash question for `ids`, named by the first one's title. */
export function requestDelete(ids: string[]): void {
  const sampleTitle = get(notes).find((n) => n.id === ids[0])?.title ?? 'Untitled';
  confirmDelete.set({ count: ids.length, sampleTitle, onConfirm: () => deleteNotes(ids) });
}

/** The shell's share of the menu; the editor's items are handled by the mounted editor. */
export function handleMenuAction(id: MenuActionId): void {
  switch (id) {
    case 'view:toggle-sidebar':
      return toggleSidebar();
    case 'view:spotlight':
      return toggleSpotlight();
    case 'view:zoom-in':
      return zoomIn();
    case 'view:zoom-out':
      return zoomOut();
    case 'view:zoom-reset':
      return zoomReset();
    case 'file:new-note':
      return newNote();
    case 'file:close-tab':
      closeActiveTab();
      return;
    case 'tab:next':
      return cycleTab(1);
    case 'tab:prev':
      return cycleTab(-1);
  }
}
