// The page's observable values. A value holding an object, list or set notifies on every set, even of the
// very same object (callers mutate lists in place and rely on the notice); a text, number, boolean or null
// notifies only when it changes. Subscribers run synchronously inside the set that notifies them, nested
// sets included, which Svelte's own store queue would postpone.

export type Subscriber<T> = (value: T) => void;
export type Unsubscriber = () => void;

export interface Readable<T> {
  /** Calls `run` at once with the current value and on every notification; returns the end of it. */
  subscribe(run: Subscriber<T>): Unsubscriber;
}

export interface Writable<T> extends Readable<T> {
  set(value: T): void;
  update(fn: (value: T) => T): void;
}

function notifiesAlways(value: unknown): boolean {
  return typeof value === 'object' && value !== null;
}

export function writable<T>(initial: T): Writable<T> {
  let value = initial;
  // Bumped on every notification: a subscriber that sets the value again has already told everyone the
  // newer value, so the older round stops instead of handing out a stale one.
  let version = 0;
  const subscribers = new Set<Subscriber<T>>();

  function set(next: T): void {
    if (next === value && !notifiesAlways(value)) return;
    value = next;
    const mine = ++version;
    for (const run of [...subscribers]) {
      if (version !== mine) return;
      if (subscribers.has(run)) run(value);
    }
  }

  return {
    subscribe(run) {
      // A function subscribed twice is called twice; each subscription ends on its own.
      const entry: Subscriber<T> = (v) => run(v);
      subscribers.add(entry);
      entry(value);
      return () => {
        subscribers.delete(entry);
      };
    },
    set,
    update(fn) {
      set(fn(value));
    },
  };
}

/** A value computed from `source` on every notification of it; notifies by the rule above. */
export function derived<S, T>(source: Readable<S>, fn: (value: S) => T): Readable<T> {
  let target: Writable<T> | undefined;
  source.subscribe((s) => {
    const next = fn(s);
    if (target) target.set(next);
    else target = writable(next);
  });
  return { subscribe: (run) => target!.subscribe(run) };
}

/** The current value: a subscription ended at once. */
export function get<T>(store: Readable<T>): T {
  let value!: T;
  store.subscribe((v) => (value = v))();
  return value;
}
