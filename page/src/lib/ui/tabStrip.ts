// The tab strip's geometry: where a dragged tab lands, how the strip scrolls at its ends during a drag, and
// its scroll thumb.

import type { OpenTab } from '../stores/tabs';

/** Distance from either end of the strip within which a drag scrolls it. */
export const EDGE_ZONE = 60;
/** Largest auto-scroll step per animation frame, at the very edge. */
export const SCROLL_SPEED = 8;
const THUMB_MIN = 20;

/** The slot a drop at `x` lands in: before the first tab whose middle lies right of `x`, else after the last. */
export function computeDropIndex(x: number, tabs: readonly { left: number; width: number }[]): number {
  const i = tabs.findIndex((t) => x < t.left + t.width / 2);
  return i < 0 ? tabs.length : i;
}

/**
 * Where the drop marker of slot `dropIndex` is drawn, in the coordinates of the row of tabs: 2 px over the
 * left edge of the tab the slot precedes, or just inside the last tab's right border. Null where nothing is
 * drawn: the slot before the dragged tab itself.
 */
export function dropMarkerX(
  dropIndex: number,
  draggedIndex: number,
  tabs: readonly { left: number; width: number }[],
): number | null {
  if (dropIndex < tabs.length) return dropIndex === draggedIndex ? null : tabs[dropIndex].left - 1;
  const last = tabs[tabs.length - 1];
  return last ? last.left + last.width - 3 : null;
}

/**
 * The tab order after dropping `draggedId` into slot `dropIndex`, or null when it stays as it is (the
 * dragged tab is gone, or the slot is on either side of the tab itself).
 */
export function moveTab(tabs: readonly OpenTab[], draggedId: string, dropIndex: number): OpenTab[] | null {
  const from = tabs.findIndex((t) => t.id === draggedId);
  if (from < 0) return null;
  // Taking the tab out first shifts every slot after it one to the left.
  const to = dropIndex > from ? dropIndex - 1 : dropIndex;
  if (to === from) return null;
  const next = [...tabs];
  const [tab] = next.splice(from, 1);
  next.splice(to, 0, tab);
  return next;
}

/** Horizontal scroll for one frame of a drag at `x` over a strip spanning `left`..`right` (negative: left). */
export function autoScrollDelta(x: number, left: number, right: number): number {
  const dl = x - left;
  const dr = right - x;
  if (dl >= 0 && dl < EDGE_ZONE) return -SCROLL_SPEED * (1 - dl / EDGE_ZONE);
  if (dr >= 0 && dr < EDGE_ZONE) return SCROLL_SPEED * (1 - dr / EDGE_ZONE);
  return 0;
}

/** The scroll thumb's place and width, or null when everything fits. */
export function thumbGeometry(
  scrollLeft: number,
  clientWidth: number,
  scrollWidth: number,
): { left: number; width: number } | null {
  if (scrollWidth <= clientWidth + 1) return null;
  return {
    left: (scrollLeft / scrollWidth) * clientWidth,
    width: Math.max(THUMB_MIN, (clientWidth / scrollWidth) * clientWidth),
  };
}
