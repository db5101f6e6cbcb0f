// A binary search over a sorted list that starts where its last answer lay, for a list read again and again
// near the same places.

/**
 * The searches of one key land close together (the edited lines, the caret, the top of the view), and in a
 * list of a million hits each read of a hit far from the last ones is a read the caches have lost between two
 * keys. A search starts from the last one's answer and widens its steps from there: a few reads near it
 * instead of twenty spread over the list. Each list that is searched so has a search of its own, so that one
 * editor's searches never start from where another's ended.
 */
export class NearSearch {
  private last = 0;

  /**
   * The first index of `list` whose item is `reached`, the list's length when none is; `reached` holds from
   * some index on.
   */
  firstReached<T>(list: readonly T[], reached: (item: T) => boolean): number {
    const n = list.length;
    if (n === 0) return 0;
    const from = Math.min(this.last, n - 1);
    // The answer lies in [lo, hi]: every item before lo is short of it, and hi is the length or an item reached.
    let lo = 0;
    let hi = n;
    if (reached(list[from])) {
      hi = from;
      for (let step = 1; hi > 0; step *= 2) {
        const at = Math.max(0, hi - step);
        if (!reached(list[at])) {
          lo = at + 1;
          break;
        }
        hi = at;
      }
    } else {
      lo = from + 1;
      for (let step = 1; lo < n; step *= 2) {
        const at = Math.min(n - 1, lo + step - 1);
        if (reached(list[at])) {
          hi = at;
          break;
        }
        lo = at + 1;
      }
    }
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (reached(list[mid])) hi = mid;
      else lo = mid + 1;
    }
    this.last = lo;
    return lo;
  }
}

/** The index of the first hit on a line at or after `line`. */
export function firstOnOrAfterLine(search: NearSearch, hits: readonly { readonly line: number }[], line: number): number {
  return search.firstReached(hits, (m) => m.line >= line);
}
