// How long a trashed note has left before the host purges it.

const RETENTION_MS = 2_592_000_000; // 30 days
const DAY_MS = 86_400_000;

/** Whole days left, rounded up; 0 once the 30 days are over. */
export function daysLeft(deletedAtMs: number, now = Date.now()): number {
  return Math.max(0, Math.ceil((deletedAtMs + RETENTION_MS - now) / DAY_MS));
}
