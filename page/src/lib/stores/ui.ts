// Sidebar selection, collapsed day groups and the toast.

import { writable } from './observable';
import { readStored, writeStored } from './storage';
import { workspacePath } from './workspace';

const TOAST_MS = 3000;

export const collapsedGroups = writable<Set<string>>(new Set());
export const selectedNoteIds = writable<Set<string>>(new Set());
export const selectionAnchor = writable<string | null>(null);
export const toastMessage = writable<string | null>(null);

const collapsedKey = (root: string) => `collapsedGroups:${root}`;

function readCollapsed(root: string): Set<string> {
  const text = readStored(collapsedKey(root));
  if (!text) return new Set();
  try {
    const keys: unknown = JSON.parse(text);
    return Array.isArray(keys) ? new Set(keys) : new Set();
  } catch {
    return new Set();
  }
}

// The collapsed groups belong to the root text exactly as the host answered it. The current root is
// recorded before the reload, so the reload's own write goes under the new root and never under the old.
let currentRoot: string | null = null;

workspacePath.subscribe((root) => {
  currentRoot = root;
  collapsedGroups.set(root === null ? new Set() : readCollapsed(root));
});

collapsedGroups.subscribe((keys) => {
  if (currentRoot !== null) writeStored(collapsedKey(currentRoot), JSON.stringify([...keys]));
});

export function toggleGroup(key: string): void {
  collapsedGroups.update((keys) => {
    const next = new Set(keys);
    if (next.has(key)) next.delete(key);
    else next.add(key);
    return next;
  });
}

let toastTimer: ReturnType<typeof setTimeout> | undefined;

/** Shows `message` for `ms`; a newer toast replaces the one on screen at once and gets its full time. */
export function toast(message: string, ms = TOAST_MS): void {
  clearTimeout(toastTimer);
  toastMessage.set(message);
  toastTimer = setTimeout(() => toastMessage.set(null), ms);
}
