// Where a drag of the sidebar's resizer leaves the sidebar.

import { SIDEBAR_MAX, SIDEBAR_MIN } from '../stores/sidebar';

/** A drag to a width below this collapses the sidebar. */
export const COLLAPSE_BELOW = SIDEBAR_MIN - 40;

/**
 * The sidebar after a drag to `width`: collapsed below the threshold, keeping the width it had, so that
 * reopening restores it; else expanded at the width clamped to its bounds (120 up to 160 gives 160).
 */
export function resizeTo(width: number): { collapsed: true } | { collapsed: false; width: number } {
  if (width < COLLAPSE_BELOW) return { collapsed: true };
  return { collapsed: false, width: Math.min(SIDEBAR_MAX, Math.max(SIDEBAR_MIN, width)) };
}
