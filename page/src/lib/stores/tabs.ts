// The open tabs, the active one, the dirty marks, and the buffer of each tab.

import type { RopeBuffer } from '../editor/buffer/RopeBuffer';
import { writable } from './observable';

export interface OpenTab {
  id: string;
  title: string;
  mode: 'rope';
  mtimeMs: number;
  initialCursor?: { line: number; col: number };
  initialScroll?: number;
  neverSaved?: boolean;
}

export const openTabs = writable<OpenTab[]>([]);
export const activeTabId = writable<string | null>(null);
export const dirtyTabs = writable<Set<string>>(new Set());

/** Notifies `openTabs` in every case: the session flush hangs on that notice. */
export function setTabTitle(id: string, title: string): void {
  openTabs.update((tabs) => {
    const i = tabs.findIndex((t) => t.id === id);
    if (i < 0 || tabs[i].title === title) return tabs;
    return tabs.map((t, j) => (j === i ? { ...t, title } : t));
  });
}

export function markDirty(id: string, dirty: boolean): void {
  dirtyTabs.update((ids) => {
    const next = new Set(ids);
    if (dirty) next.add(id);
    else next.delete(id);
    return next;
  });
}

// Buffers report their own changes, so this map never notifies anyone.
const buffers = new Map<string, RopeBuffer>();

export function registerBuffer(id: string, buffer: RopeBuffer): void {
  buffers.set(id, buffer);
}

export function getBuffer(id: string): RopeBuffer | undefined {
  return buffers.get(id);
}

export function dropBuffer(id: string): void {
  buffers.delete(id);
}
