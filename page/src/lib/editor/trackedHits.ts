// The hits of a query in a buffer, kept up to date from the buffer's change notices, and the choice of the
// active hit among them.

import type { Buffer, Pos } from './buffer/Buffer';
import { type FindMatch, foldQuery, scanLine } from './findScan';
import { NearSearch, firstOnOrAfterLine } from './nearSearch';

/** More items than this are not spread into one splice call (the engine's argument limit). */
const SPLICE_ARGS_MAX = 10_000;

/** Hits that share a base line; a group's hits lie next to each other in the list. */
interface HitGroup {
  /** The base line, less the shift of the group's block. */
  base: number;
  /** Its place in the list of groups, which follows the order of the hits. */
  order: number;
  size: number;
  block: GroupBlock;
}

/** A shift of the bases of GROUP_BLOCK groups in a row, from the group whose order is a multiple of it. */
interface GroupBlock {
  shift: number;
}

/** The hits a scan starts a group with, and the most a group may gather before the groups are made anew. */
const GROUP_HITS = 256;
const GROUP_HITS_MAX = 4 * GROUP_HITS;
const GROUP_BLOCK = 64;

const baseOf = (group: HitGroup) => group.base + group.block.shift;

/** A new last group of `groups`, in the block of the group before it or, at a multiple of GROUP_BLOCK, a new one. */
function addGroup(groups: HitGroup[], line: number): HitGroup {
  const order = groups.length;
  const block = order % GROUP_BLOCK === 0 ? { shift: 0 } : groups[order - 1].block;
  const group = { base: line - block.shift, order, size: 0, block };
  groups.push(group);
  return group;
}

/** A hit whose line is kept relative to its group's base. */
class GroupedHit implements FindMatch {
  constructor(
    public group: HitGroup,
    public rel: number,
    public startCol: number,
    public endCol: number,
  ) {}

  get line(): number {
    return baseOf(this.group) + this.rel;
  }
}

/**
 * Every hit of a query in a buffer, kept up to date from the buffer's change notices. `list` is a plain list
 * in text order, edited in place, that the editor reads. A note of many megabytes holds a million hits: each
 * hit's line is kept relative to the base of its group of neighbours, and the bases of a block of groups
 * move together, so that an edit that adds or removes lines moves the hits below it by moving a few bases
 * and block shifts: a keystroke costs its own lines and one step per block rather than one per hit.
 */
export class TrackedHits {
  private readonly hits: GroupedHit[] = [];
  private groups: HitGroup[] = [];
  private readonly search = new NearSearch();

  /** The hits in text order: the same list, edited in place, after every change. */
  get list(): readonly FindMatch[] {
    return this.hits;
  }

  /** The whole scan; no hits for an empty query. */
  static scan(buffer: Pick<Buffer, 'lineCount' | 'getLine'>, query: string, caseSensitive: boolean): TrackedHits {
    const hits = new TrackedHits();
    if (query.length === 0) return hits;
    const q = foldQuery(query, caseSensitive);
    const list = hits.hits;
    const groups = hits.groups;
    // A full stand-in, so that the first hit starts the first group.
    let group: HitGroup = { base: 0, order: 0, size: GROUP_HITS, block: { shift: 0 } };
    const add = (line: number, startCol: number, endCol: number) => {
      if (group.size === GROUP_HITS) group = addGroup(groups, line);
      group.size++;
      list.push(new GroupedHit(group, line - baseOf(group), startCol, endCol));
    };
    for (let line = 0; line < buffer.lineCount; line++) scanLine(add, line, buffer.getLine(line), q, caseSensitive);
    return hits;
  }

  /**
   * After the lines [from, from + removed) became the `added` lines that now begin at `from`: those lines are
   * scanned again and the hits after them move by the change in line count.
   */
  rescan(
    buffer: Pick<Buffer, 'getLine'>,
    from: number,
    removed: number,
    added: number,
    query: string,
    caseSensitive: boolean,
  ): void {
    const list = this.hits;
    const lo = firstOnOrAfterLine(this.search, list, from);
    const hi = firstOnOrAfterLine(this.search, list, from + removed);
    const delta = added - removed;
    if (delta !== 0 && hi < list.length) {
      // The group of the first hit below moves its hits from there on one by one, the later groups of its
      // block their bases, and every later block its shift.
      const group = list[hi].group;
      const groups = this.groups;
      for (let i = hi; i < list.length && list[i].group === group; i++) list[i].rel += delta;
      const blockEnd = Math.min(groups.length, (Math.floor(group.order / GROUP_BLOCK) + 1) * GROUP_BLOCK);
      for (let g = group.order + 1; g < blockEnd; g++) groups[g].base += delta;
      for (let g = blockEnd; g < groups.length; g += GROUP_BLOCK) groups[g].block.shift += delta;
    }
    for (let i = lo; i < hi; i++) list[i].group.size--;
    // The fresh hits join a neighbour's group, which keeps every group's hits next to each other.
    let group = lo > 0 ? list[lo - 1].group : hi < list.length ? list[hi].group : null;
    if (group === null) {
      this.groups = [];
      group = addGroup(this.groups, from);
    }
    // The hits found, as line, start and end in a row.
    const found: number[] = [];
    if (query.length > 0) {
      const q = foldQuery(query, caseSensitive);
      const add = (line: number, startCol: number, endCol: number) => void found.push(line, startCol, endCol);
      for (let line = from; line < from + added; line++) scanLine(add, line, buffer.getLine(line), q, caseSensitive);
    }
    const count = found.length / 3;
    group.size += count;
    const base = baseOf(group);
    if (count === hi - lo) {
      // As many hits as before (a typed letter, Enter): the records in place take the new values, so the
      // long list itself is not written. A list of a million records written to is visited whole by the
      // engine's next collection of young objects, and those come every few keys.
      for (let i = 0; i < count; i++) {
        const hit = list[lo + i];
        if (hit.group !== group) hit.group = group;
        hit.rel = found[3 * i] - base;
        hit.startCol = found[3 * i + 1];
        hit.endCol = found[3 * i + 2];
      }
    } else {
      const fresh: GroupedHit[] = [];
      for (let i = 0; i < count; i++) fresh.push(new GroupedHit(group, found[3 * i] - base, found[3 * i + 1], found[3 * i + 2]));
      if (fresh.length <= SPLICE_ARGS_MAX) {
        list.splice(lo, hi - lo, ...fresh);
      } else {
        const tail = list.splice(lo);
        for (const m of fresh) list.push(m);
        for (let i = hi - lo; i < tail.length; i++) list.push(tail[i]);
      }
    }
    if (group.size > GROUP_HITS_MAX) this.regroup();
  }

  /**
   * The active hit after a scan: the first that starts at or after the caret, else the first; -1 without
   * hits.
   */
  activeIndex(caret: Pos): number {
    const list = this.hits;
    if (list.length === 0) return -1;
    const at = this.search.firstReached(list, (m) => m.line > caret.line || (m.line === caret.line && m.startCol >= caret.col));
    return at < list.length ? at : 0;
  }

  /** Groups of GROUP_HITS hits again, after one group gathered too many (a paste of many hits). */
  private regroup(): void {
    const list = this.hits;
    const groups: HitGroup[] = [];
    for (let i = 0; i < list.length; i++) {
      const hit = list[i];
      const line = hit.line;
      if (i % GROUP_HITS === 0) addGroup(groups, line);
      const group = groups[groups.length - 1];
      group.size++;
      hit.group = group;
      hit.rel = line - baseOf(group);
    }
    this.groups = groups;
  }
}
