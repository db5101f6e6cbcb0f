import { describe, expect, it } from 'vitest';
import { ChunkedList } from './ChunkedList';

// The items are numbers that are their own weight, as a line's row starts weigh their count; zero weights
// are allowed so that a sum can fall between items of no weight.
const weight = (n: number) => n;

/** The plain reference: one flat array and its prefix sums, walked in full. */
function expectSame(list: ChunkedList<number>, plain: readonly number[]): void {
  expect(list.length).toBe(plain.length);
  expect(list.toArray()).toEqual(plain);
  const sums = [0];
  for (const n of plain) sums.push(sums[sums.length - 1] + n);
  expect(list.total).toBe(sums[plain.length]);
  for (let i = 0; i <= plain.length; i++) {
    // Compared first and reported only on a difference: an expect per entry would take seconds.
    const sum = list.sumBefore(i);
    if (sum !== sums[i]) expect({ sumBefore: i, got: sum }).toEqual({ sumBefore: i, got: sums[i] });
    const item = list.get(i);
    if (i < plain.length && item !== plain[i]) expect({ get: i, got: item }).toEqual({ get: i, got: plain[i] });
  }
  // Reads that jump ahead by about a chunk or two, as a scroll does, besides the walk in order above.
  for (const stride of [511, 512, 513, 1024, 1537]) {
    for (let i = 0; i < plain.length; i += stride) {
      const item = list.get(i);
      if (item !== plain[i]) expect({ get: i, stride, got: item }).toEqual({ get: i, stride, got: plain[i] });
    }
  }
  // The last item whose sum before it is at most s, clamped to the list.
  const lastAtMost = (s: number) => {
    let at = 0;
    for (let i = 0; i < plain.length; i++) if (sums[i] <= s) at = i;
    return at;
  };
  const total = sums[plain.length];
  const probes = total < 3000 ? Array.from({ length: total + 3 }, (_, k) => k - 1) : [-1, 0, 1, total >> 1, total - 1, total, total + 5];
  for (const s of probes) {
    const at = list.indexAtSum(s);
    if (at !== lastAtMost(s)) expect({ indexAtSum: s, got: at }).toEqual({ indexAtSum: s, got: lastAtMost(s) });
  }
}

/** A list and its reference, changed together. */
function pair(items: number[]) {
  const list = new ChunkedList(items, weight);
  let plain = [...items];
  return {
    list,
    get plain() {
      return plain;
    },
    replace(from: number, remove: number, insert: number[]) {
      list.replace(from, remove, insert);
      plain = plain.slice(0, from).concat(insert, plain.slice(from + remove));
    },
  };
}

const ones = (count: number) => Array.from({ length: count }, () => 1);
const counting = (count: number, from = 0) => Array.from({ length: count }, (_, i) => ((from + i) % 3) + 1);

describe('ChunkedList', () => {
  it('reads nothing outside the list', () => {
    const list = new ChunkedList([2, 3], weight);
    expect([list.get(-1), list.get(2), list.get(0.5)]).toEqual([undefined, undefined, undefined]);
    expect([list.sumBefore(-1), list.sumBefore(3), list.sumBefore(2)]).toEqual([0, 0, 5]);
    const empty = new ChunkedList<number>([], weight);
    expect([empty.length, empty.total, empty.indexAtSum(4), empty.sumBefore(0), empty.get(0)]).toEqual([0, 0, 0, 0, undefined]);
  });

  // Lists of several chunks (a long run is cut into chunks of 512) changed where chunks meet, across them,
  // and so that chunks grow past their limit, shrink below theirs, and empty.
  it.each<[string, number[], [number, number, number[]][]]>([
    ['one item replaced at a chunk boundary', counting(2000), [[512, 1, [7]], [511, 1, [0]], [1023, 2, [4, 5]]]],
    ['items inserted at the very start and end', counting(1500), [[0, 0, [9, 9]], [1502, 0, [8]], [0, 0, counting(700)]]],
    ['Enter and BackSpace in the first and the last chunk', counting(3000), [[0, 1, [1, 2]], [2999, 1, [0, 3]], [3000, 2, [2]], [0, 2, [3]]]],
    ['a chunk grown past its limit splits', counting(1100), [[100, 0, counting(900)], [600, 0, counting(900)]]],
    ['a removal spanning many chunks', counting(5000), [[300, 4000, [1, 2]], [0, 1, []]]],
    ['a removal that leaves a short run joins a neighbour', counting(2048), [[520, 500, []], [0, 500, []], [10, 20, [0, 0]]]],
    ['a removal of everything but one item', counting(3000), [[1, 2999, []], [0, 0, counting(3)]]],
    ['weightless items between chunks', [...ones(512), ...Array(600).fill(0), ...ones(512)], [[512, 0, [0, 0]], [1200, 3, []]]],
    ['an empty list filled', [], [[0, 0, counting(1500)], [0, 1500, [5]]]],
  ])('matches a plain array: %s', (_name, items, edits) => {
    const p = pair(items);
    expectSame(p.list, p.plain);
    for (const [from, remove, insert] of edits) {
      p.replace(from, remove, insert);
      expectSame(p.list, p.plain);
    }
  });

  it('matches a plain array through many Enters, then as many BackSpaces, at the top and across a chunk boundary', () => {
    for (const at of [0, 510]) {
      const p = pair(counting(3000));
      for (let k = 0; k < 1500; k++) p.replace(at, 1, [1, 2]);
      expectSame(p.list, p.plain);
      for (let k = 0; k < 1500; k++) p.replace(at, 2, [p.plain[at] + p.plain[at + 1]]);
      expectSame(p.list, p.plain);
    }
  });

  it('matches a plain array after a paste of 200,000 items into the middle and its removal', () => {
    const p = pair(counting(3000));
    p.replace(1234, 1, counting(200_000, 5));
    expectSame(p.list, p.plain);
    p.replace(1000, 200_100, [3]);
    expectSame(p.list, p.plain);
  });

  it('matches a plain array through random edits of every size', () => {
    // A fixed sequence (linear congruential), so that a failure repeats.
    let seed = 12345;
    const next = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    const p = pair(counting(4000));
    for (let k = 0; k < 300; k++) {
      const from = next(p.plain.length + 1);
      const remove = Math.min(next(k % 10 === 0 ? 3000 : 4), p.plain.length - from);
      const insert = counting(next(k % 7 === 0 ? 2500 : 3), k);
      p.replace(from, remove, insert);
      if (k % 25 === 0) expectSame(p.list, p.plain);
    }
    expectSame(p.list, p.plain);
  });

  it('slices across chunks', () => {
    const items = counting(3000);
    const list = new ChunkedList(items, weight);
    for (const [from, to] of [[0, 0], [500, 530], [0, 3000], [1000, 2600], [2990, 4000], [-5, 3]]) {
      expect(list.slice(from, to)).toEqual(items.slice(Math.max(0, from), to));
    }
  });
});
