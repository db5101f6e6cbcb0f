// The bridge from the host's application menu to the page: each "menu:action" event becomes a new
// `MenuEvent` in `menuAction`.

import { writable } from '../stores/observable';
import { menuActionAllowed } from '../ui/overlays';

export type MenuActionId =
  | 'file:new-note'
  | 'file:save'
  | 'file:close-tab'
  | 'edit:undo'
  | 'edit:redo'
  | 'edit:select-all'
  | 'edit:find'
  | 'edit:replace'
  | 'view:toggle-sidebar'
  | 'view:spotlight'
  | 'view:zoom-in'
  | 'view:zoom-out'
  | 'view:zoom-reset'
  | 'tab:next'
  | 'tab:prev';

/** One firing of a menu action. `seq` grows by one per firing, so two firings of one id differ. */
export interface MenuEvent {
  action: MenuActionId;
  seq: number;
}

export const menuAction = writable<MenuEvent | null>(null);

let seq = 0;

export function fireMenuAction(action: MenuActionId): void {
  // An action that would act behind a question or a panel shown over the workbench is dropped.
  if (!menuActionAllowed(action)) return;
  seq += 1;
  menuAction.set({ action, seq });
}

/**
 * Subscribes to the host's menu events. Completes with the end of the subscription, or with null when
 * subscribing fails: the page's own shortcuts still work then.
 */
export async function initMenuBridge(): Promise<(() => void) | null> {
  try {
    const { listen } = await import('../shell');
    // Ids are passed on unchecked; an id that no handler knows does nothing.
    return await listen<string>('menu:action', (id) => fireMenuAction(id as MenuActionId));
  } catch {
    return null;
  }
}
