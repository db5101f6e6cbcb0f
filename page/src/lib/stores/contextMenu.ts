import { writable } from './observable';

export interface ContextMenuItem {
  label: string;
  onSelect: () => void | Promise<void>;
  danger?: boolean;
  disabled?: boolean;
}

/** An open context menu; `x`, `y` are the requested top-left corner in viewport pixels. */
export interface ContextMenuState {
  x: number;
  y: number;
  items: ContextMenuItem[];
}

export const contextMenu = writable<ContextMenuState | null>(null);

/** Opens a menu, replacing any open one. */
export function openContextMenu(x: number, y: number, items: ContextMenuItem[]): void {
  contextMenu.set({ x, y, items });
}

export function closeContextMenu(): void {
  contextMenu.set(null);
}
