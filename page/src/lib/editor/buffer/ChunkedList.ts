// A list of many items (the lines of a note, their row starts) kept in chunks of a few hundred, with a
// running sum of a weight per item (a line's visual rows). Replacing items costs the chunks it touches and
// one step per chunk after them, not one per item: Enter at the top of a 200,000-line note moves a few
// hundred chunk bases instead of 200,000 entries. Reads by index and by sum are binary searches over the
// chunks and then within one.

/** A chunk holds at most this many items; a longer run is cut into chunks of CHUNK_TARGET. */
const CHUNK_MAX = 1024;
const CHUNK_TARGET = 512;
/** A chunk left shorter than this by a removal is joined with a neighbour. */
const CHUNK_MIN = 128;

/** More items than this are not spread into one call (the engine's argument limit). */
const SPREAD_MAX = 10_000;

interface Chunk<T> {
  items: T[];
  /** The weights of the items added up. */
  weight: number;
  /** Entry j: the weights of the first j items added up; made when first read after a change. */
  sums: number[] | null;
}

export class ChunkedList<T> {
  private chunks: Chunk<T>[] = [];
  /** Entry c: the items before chunk c; one entry more than chunks, the last being the length. */
  private firstIndex: number[] = [0];
  /** Entry c: the weights before chunk c; the last entry is the total. */
  private firstSum: number[] = [0];
  /** The chunk of the last read by index: a walk over the lines reads each chunk many times in turn. */
  private hint = 0;

  constructor(
    items: readonly T[],
    private readonly weightOf: (item: T) => number,
  ) {
    this.chunks = this.chunksOf(items);
    this.rebaseFrom(0);
  }

  get length(): number {
    return this.firstIndex[this.chunks.length];
  }

  /** The weights of all items added up. */
  get total(): number {
    return this.firstSum[this.chunks.length];
  }

  /** The item at `index`; undefined outside the list. */
  get(index: number): T | undefined {
    if (!(index >= 0 && index < this.length)) return undefined;
    const c = this.chunkOf(index);
    return this.chunks[c].items[index - this.firstIndex[c]];
  }

  /** The weights of the items before `index` added up, for an index from 0 to the length; 0 outside. */
  sumBefore(index: number): number {
    if (!(index >= 0 && index <= this.length)) return 0;
    if (index === this.length) return this.total;
    const c = this.chunkOf(index);
    return this.firstSum[c] + this.sumsOf(this.chunks[c])[index - this.firstIndex[c]];
  }

  /**
   * The last item whose weights before it add up to at most `sum`: the item that holds the sum's unit. A sum
   * past the end gives the last item, one below 0 the first; 0 for an empty list.
   */
  indexAtSum(sum: number): number {
    const count = this.chunks.length;
    if (count === 0) return 0;
    const c = lastAtMost(this.firstSum, count, sum);
    const sums = this.sumsOf(this.chunks[c]);
    return this.firstIndex[c] + lastAtMost(sums, this.chunks[c].items.length, sum - this.firstSum[c]);
  }

  /** The items from `from` up to, not including, `to`. */
  slice(from: number, to: number): T[] {
    const out: T[] = [];
    for (let i = Math.max(0, from); i < Math.min(to, this.length); ) {
      const c = this.chunkOf(i);
      const start = i - this.firstIndex[c];
      const part = this.chunks[c].items.slice(start, start + (to - i));
      for (const item of part) out.push(item);
      i += part.length;
    }
    return out;
  }

  /** Every item, in order. */
  toArray(): T[] {
    // One concatenation copies the chunks whole, as fast as a flat array's copy.
    if (this.chunks.length <= SPREAD_MAX) return ([] as T[]).concat(...this.chunks.map((chunk) => chunk.items));
    return this.slice(0, this.length);
  }

  /** Puts `insert` in place of the `remove` items from `from` (which lie within the list). */
  replace(from: number, remove: number, insert: readonly T[]): void {
    if (this.chunks.length === 0) {
      this.chunks = this.chunksOf(insert);
      this.rebaseFrom(0);
      return;
    }
    // The chunks that hold the first and the last removed item; an insertion at the end goes into the last.
    const first = this.chunkOf(Math.min(from, this.length - 1));
    const last = remove > 0 ? this.chunkOf(from + remove - 1) : first;
    const chunk = this.chunks[first];
    const at = from - this.firstIndex[first];
    const size = chunk.items.length - remove + insert.length;
    if (first === last && size <= CHUNK_MAX && (size >= CHUNK_MIN || this.chunks.length === 1) && size > 0) {
      let weight = chunk.weight;
      for (let i = at; i < at + remove; i++) weight -= this.weightOf(chunk.items[i]);
      for (const item of insert) weight += this.weightOf(item);
      if (insert.length === remove) {
        for (let i = 0; i < remove; i++) chunk.items[at + i] = insert[i];
      } else {
        chunk.items.splice(at, remove, ...insert);
      }
      // A typed character leaves the count and the weight of its chunk as they were, and the bases after it;
      // Enter moves the bases after it by the same amounts, without reading their chunks.
      const grown = insert.length - remove;
      const gained = weight - chunk.weight;
      chunk.weight = weight;
      chunk.sums = null;
      if (grown !== 0 || gained !== 0) this.shiftFrom(first + 1, grown, gained);
      return;
    }
    // The items left of the first chunk and right of the last, with the new ones between, make new chunks;
    // a run too short for a chunk of its own takes in a neighbour.
    let lo = first;
    let hi = last + 1;
    const end = from + remove - this.firstIndex[last];
    let run = chunk.items.slice(0, at);
    if (insert.length <= SPREAD_MAX) run.push(...insert);
    else run = run.concat(insert);
    for (let i = end; i < this.chunks[last].items.length; i++) run.push(this.chunks[last].items[i]);
    if (run.length < CHUNK_MIN && hi < this.chunks.length) run = run.concat(this.chunks[hi++].items);
    else if (run.length < CHUNK_MIN && lo > 0) run = this.chunks[--lo].items.concat(run);
    const fresh = this.chunksOf(run);
    if (fresh.length <= SPREAD_MAX) {
      this.chunks.splice(lo, hi - lo, ...fresh);
    } else {
      this.chunks = this.chunks.slice(0, lo).concat(fresh, this.chunks.slice(hi));
    }
    this.rebaseFrom(lo);
  }

  /** The chunk that holds `index` (which lies within the list). */
  private chunkOf(index: number): number {
    const starts = this.firstIndex;
    const h = this.hint;
    if (h < this.chunks.length && starts[h] <= index) {
      if (index < starts[h + 1]) return h;
      if (index < starts[h + 2]) return (this.hint = h + 1);
    }
    return (this.hint = lastAtMost(starts, this.chunks.length, index));
  }

  private sumsOf(chunk: Chunk<T>): number[] {
    if (chunk.sums) return chunk.sums;
    const sums = new Array<number>(chunk.items.length + 1);
    let sum = 0;
    sums[0] = 0;
    for (let i = 0; i < chunk.items.length; i++) {
      sum += this.weightOf(chunk.items[i]);
      sums[i + 1] = sum;
    }
    chunk.sums = sums;
    return sums;
  }

  /** Chunks of CHUNK_TARGET items (the last one shorter) for a run; one chunk for a run that fits in one. */
  private chunksOf(items: readonly T[]): Chunk<T>[] {
    const out: Chunk<T>[] = [];
    const size = items.length <= CHUNK_MAX ? CHUNK_MAX : CHUNK_TARGET;
    for (let from = 0; from < items.length; from += size) {
      const part = items.slice(from, from + size);
      let weight = 0;
      for (const item of part) weight += this.weightOf(item);
      out.push({ items: part, weight, sums: null });
    }
    return out;
  }

  /** Moves the bases from chunk `from` on, and the length and total, by `items` and `weight`. */
  private shiftFrom(from: number, items: number, weight: number): void {
    const { firstIndex, firstSum } = this;
    for (let c = from; c <= this.chunks.length; c++) {
      firstIndex[c] += items;
      firstSum[c] += weight;
    }
  }

  /** Recomputes the chunk bases from chunk `from` on. */
  private rebaseFrom(from: number): void {
    const count = this.chunks.length;
    // Grown by push, not through `length`: an array lengthened that way has holes, and the engine then
    // keeps it in a slow (dictionary) form.
    for (const starts of [this.firstIndex, this.firstSum]) {
      if (starts.length > count + 1) starts.length = count + 1;
      while (starts.length < count + 1) starts.push(0);
    }
    for (let c = from; c < count; c++) {
      this.firstIndex[c + 1] = this.firstIndex[c] + this.chunks[c].items.length;
      this.firstSum[c + 1] = this.firstSum[c] + this.chunks[c].weight;
    }
  }
}

/** The last entry among the first `count` of an ascending list that is at most `value`; 0 when none is. */
function lastAtMost(sorted: readonly number[], count: number, value: number): number {
  let lo = 0;
  let hi = count - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >>> 1;
    if (sorted[mid] <= value) lo = mid;
    else hi = mid - 1;
  }
  return Math.max(lo, 0);
}
