// @vitest-environment happy-dom
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { confirmDelete } from '../stores/confirmDelete';
import { get } from '../stores/observable';
import { startKeyHandling } from '../ui/globalKeys';
import { overlay } from '../ui/overlays';
import ConfirmDelete from './ConfirmDelete.svelte';

let component: ReturnType<typeof mount>;
let stopKeys: () => void;
beforeEach(() => {
  stopKeys = startKeyHandling(() => null);
  component = mount(ConfirmDelete, { target: document.body });
});
afterEach(() => {
  confirmDelete.set(null);
  flushSync();
  unmount(component);
  stopKeys();
  document.body.innerHTML = '';
});

/** A key pressed where the focus is. */
function key(key: string) {
  const e = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
  (document.activeElement ?? document.body).dispatchEvent(e);
  return e;
}

const title = () => document.querySelector('h2')?.textContent;
const press = (label: string) => [...document.querySelectorAll('button')].find((b) => b.textContent!.trim() === label)!.click();

describe('delete question', () => {
  it.each([
    [1, 'Groceries', 'Move "Groceries" to trash?'],
    [3, 'Groceries', 'Move 3 notes to trash?'],
  ])('for %i note(s): %s', (count, sampleTitle, expected) => {
    confirmDelete.set({ count, sampleTitle, onConfirm: () => {} });
    flushSync();
    expect(title()).toBe(expected);
    expect(document.querySelector('p')!.textContent).toBe('Trashed notes are kept for 30 days, then permanently removed.');
    expect([...document.querySelectorAll('button')].map((b) => b.textContent!.trim())).toEqual(['Cancel', 'Move to Trash']);
  });

  it('keeps its Escape from the window listeners of what lies under it (the palette)', () => {
    const below = vi.fn();
    window.addEventListener('keydown', below, true);
    confirmDelete.set({ count: 2, sampleTitle: 'x', onConfirm: vi.fn() });
    flushSync();
    key('Escape');
    flushSync();
    expect(get(confirmDelete)).toBeNull();
    expect(below).not.toHaveBeenCalled();
    window.removeEventListener('keydown', below, true);
  });

  it('confirms by button or Enter and cancels by button or Escape', async () => {
    const onConfirm = vi.fn();
    const cases: [() => void, number][] = [
      [() => press('Move to Trash'), 1],
      [() => key('Enter'), 1],
      [() => press('Cancel'), 0],
      [() => key('Escape'), 0],
    ];
    for (const [act, confirms] of cases) {
      onConfirm.mockClear();
      confirmDelete.set({ count: 2, sampleTitle: 'x', onConfirm });
      flushSync();
      act();
      flushSync();
      await Promise.resolve();
      expect(get(confirmDelete)).toBeNull();
      expect(title()).toBeUndefined();
      expect(onConfirm).toHaveBeenCalledTimes(confirms);
    }
  });

  it('runs only the newest of two posted questions', () => {
    const first = vi.fn();
    const second = vi.fn();
    confirmDelete.set({ count: 1, sampleTitle: 'a', onConfirm: first });
    confirmDelete.set({ count: 1, sampleTitle: 'b', onConfirm: second });
    flushSync();
    press('Move to Trash');
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledOnce();
  });

  it('leaves the keys to the palette drawn over it, and takes the focus when the palette goes', () => {
    const onConfirm = vi.fn();
    const palette = document.body.appendChild(document.createElement('div'));
    const field = palette.appendChild(document.createElement('input'));
    field.dataset.initialFocus = '';
    const end = overlay({ holdsKeys: false, above: true })(palette) as () => void;
    // Asked from the palette's field, the question goes under the palette.
    confirmDelete.set({ count: 2, sampleTitle: 'x', onConfirm });
    flushSync();
    expect(document.activeElement).toBe(field);
    expect(key('Enter').defaultPrevented).toBe(false);
    expect(onConfirm).not.toHaveBeenCalled();
    expect(get(confirmDelete)).not.toBeNull();
    end();
    expect(document.activeElement).toBe(document.querySelector('[role="alertdialog"]'));
  });
});
