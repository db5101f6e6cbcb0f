// @vitest-environment happy-dom
// (Svelte's effects run in its browser build only.)
import { flushSync } from 'svelte';
import { describe, expect, it } from 'vitest';
import { markDirty } from '../stores/tabs';
import { dirtyRows } from './rowMarks';

describe('row marks', () => {
  it('follow the store, and a notice that changes no mark revisits no row', () => {
    const runs = { a: 0, b: 0 };
    const stop = $effect.root(() => {
      $effect(() => {
        dirtyRows.has('a');
        runs.a++;
      });
      $effect(() => {
        dirtyRows.has('b');
        runs.b++;
      });
    });
    flushSync();
    markDirty('a', true);
    flushSync();
    expect([...dirtyRows]).toEqual(['a']);

    runs.a = runs.b = 0;
    // Typing on in a dirty note makes a new set of the same ids on every keystroke.
    for (let i = 0; i < 5; i++) markDirty('a', true);
    flushSync();
    expect(runs).toEqual({ a: 0, b: 0 });

    markDirty('a', false);
    flushSync();
    expect([...dirtyRows]).toEqual([]);
    expect(runs.a).toBe(1);
    stop();
  });
});
