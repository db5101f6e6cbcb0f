// Sidebar geometry, read from local storage when the page starts and written back on every value,
// the first one included (a stored width out of bounds is replaced at once).

import { writable } from './observable';
import { readStored, readStoredNumber, writeStored } from './storage';

export const SIDEBAR_MIN = 160;
export const SIDEBAR_MAX = 600;

const WIDTH_KEY = 'klov:sidebarWidth';
const COLLAPSED_KEY = 'klov:sidebarCollapsed';

export const sidebarWidth = writable(readStoredNumber(WIDTH_KEY, SIDEBAR_MIN, SIDEBAR_MAX, 260));
export const sidebarCollapsed = writable(readStored(COLLAPSED_KEY) === '1');

sidebarWidth.subscribe((width) => writeStored(WIDTH_KEY, String(width)));
sidebarCollapsed.subscribe((collapsed) => writeStored(COLLAPSED_KEY, collapsed ? '1' : '0'));

export function toggleSidebar(): void {
  sidebarCollapsed.update((collapsed) => !collapsed);
}
