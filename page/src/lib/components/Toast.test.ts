// @vitest-environment happy-dom
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { toast } from '../stores/ui';
import Toast from './Toast.svelte';

let component: ReturnType<typeof mount>;
beforeEach(() => {
  vi.useFakeTimers();
  component = mount(Toast, { target: document.body });
});
afterEach(() => {
  unmount(component);
  vi.useRealTimers();
  document.body.innerHTML = '';
});

const shown = () => {
  flushSync();
  return document.querySelector('[role="status"]')?.textContent ?? null;
};

describe('toast', () => {
  it('replaces a toast at once and keeps the newer one 3000 ms from its own start', () => {
    toast('Saved');
    expect(shown()).toBe('Saved');
    vi.advanceTimersByTime(1000);
    toast('Restored');
    expect(shown()).toBe('Restored');
    vi.advanceTimersByTime(2999);
    expect(shown()).toBe('Restored');
    vi.advanceTimersByTime(1);
    expect(shown()).toBeNull();
  });
});
