import { describe, expect, it } from 'vitest';
import { derived, get, writable } from './observable';

function recorder<T>(store: { subscribe(run: (v: T) => void): () => void }) {
  const seen: T[] = [];
  const stop = store.subscribe((v) => seen.push(v));
  return { seen, stop };
}

describe('observable values', () => {
  it('notify objects, lists and sets on every set, other values only on change', () => {
    const list = [1];
    const set = new Set<string>();
    const obj = { a: 1 };
    const cases: [unknown, unknown, number][] = [
      [list, list, 2],
      [set, set, 2],
      [obj, obj, 2],
      [5, 5, 1],
      [5, 6, 2],
      ['a', 'a', 1],
      ['a', 'b', 2],
      [true, true, 1],
      [null, null, 1],
      [null, 'x', 2],
    ];
    for (const [initial, next, calls] of cases) {
      const store = writable<unknown>(initial);
      const { seen } = recorder(store);
      store.set(next);
      expect(seen.length, `${String(initial)} -> ${String(next)}`).toBe(calls);
    }
  });

  it('notifies when an update returns the list it was given', () => {
    const store = writable([1, 2]);
    const { seen } = recorder(store);
    store.update((l) => l);
    expect(seen).toHaveLength(2);
    expect(seen[1]).toBe(seen[0]);
  });

  it('runs subscribers synchronously, nested sets included, and ends with the newest value', () => {
    const a = writable(0);
    const b = writable(0);
    const order: string[] = [];
    a.subscribe((v) => {
      order.push(`a1:${v}`);
      if (v === 1) {
        b.set(10);
        order.push(`b is ${get(b)}`);
      }
      if (v === 1) a.set(2);
    });
    b.subscribe((v) => order.push(`b:${v}`));
    const last: number[] = [];
    a.subscribe((v) => last.push(v));
    order.length = 0;
    last.length = 0;
    a.set(1);
    expect(order).toEqual(['a1:1', 'b:10', 'b is 10', 'a1:2']);
    // The second subscriber never sees the superseded 1 after 2.
    expect(last).toEqual([2]);
  });

  it('stops calling a subscriber that unsubscribed during a notification', () => {
    const store = writable(0);
    let stopSecond = () => {};
    const seen: number[] = [];
    store.subscribe((v) => {
      if (v === 1) stopSecond();
    });
    stopSecond = store.subscribe((v) => seen.push(v));
    store.set(1);
    expect(seen).toEqual([0]);
  });

  it('derived values recompute on every notification of their source', () => {
    const source = writable([3, 1, 2]);
    let runs = 0;
    const sorted = derived(source, (l) => {
      runs++;
      return [...l].sort();
    });
    const { seen } = recorder(sorted);
    source.update((l) => l);
    expect(runs).toBe(2);
    expect(seen).toEqual([
      [1, 2, 3],
      [1, 2, 3],
    ]);
  });
});
