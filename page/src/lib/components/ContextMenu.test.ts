// @vitest-environment happy-dom
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { closeContextMenu, contextMenu, openContextMenu } from '../stores/contextMenu';
import { get } from '../stores/observable';
import ContextMenu from './ContextMenu.svelte';

let component: ReturnType<typeof mount>;
beforeEach(() => {
  vi.useFakeTimers();
  // The simulated document lays nothing out: give the menu a size.
  Object.defineProperty(HTMLElement.prototype, 'offsetWidth', { configurable: true, get: () => 180 });
  Object.defineProperty(HTMLElement.prototype, 'offsetHeight', { configurable: true, get: () => 60 });
  window.innerWidth = 1000;
  window.innerHeight = 600;
  component = mount(ContextMenu, { target: document.body });
});
afterEach(() => {
  unmount(component);
  closeContextMenu();
  vi.useRealTimers();
  delete (HTMLElement.prototype as { offsetWidth?: number }).offsetWidth;
  delete (HTMLElement.prototype as { offsetHeight?: number }).offsetHeight;
  document.body.innerHTML = '';
});

const menu = () => document.querySelector('[role="menu"]') as HTMLElement | null;
const items = () => [...document.querySelectorAll('[role="menuitem"]')] as HTMLButtonElement[];
function open(x: number, y: number, onSelect = vi.fn()) {
  openContextMenu(x, y, [
    { label: 'Finder에서 보기', onSelect, disabled: true },
    { label: '삭제', onSelect, danger: true },
  ]);
  flushSync();
  return onSelect;
}

describe('context menu', () => {
  it.each([
    [100, 100, '100px', '100px'],
    [990, 100, '816px', '100px'], // 10 px from the right edge: ends 4 px from it
    [100, 590, '100px', '536px'],
  ])('opened at %i, %i is placed at %s, %s', (x, y, left, top) => {
    open(x, y);
    expect([menu()!.style.left, menu()!.style.top]).toEqual([left, top]);
  });

  it('runs an enabled item after closing, and nothing for a disabled one', async () => {
    let openWhenRun: unknown = 'not run';
    const onSelect = open(10, 10, vi.fn(() => (openWhenRun = get(contextMenu))));
    items()[0].click();
    expect(onSelect).not.toHaveBeenCalled();
    expect(items()[1].classList.contains('danger')).toBe(true);
    items()[1].click();
    flushSync();
    expect(onSelect).toHaveBeenCalledOnce();
    expect(openWhenRun).toBeNull();
    expect(menu()).toBeNull();
  });

  it('closes on a press outside, Escape or scrolling, but only from the next turn on', async () => {
    const ways: [string, () => void][] = [
      ['press', () => document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))],
      ['Escape', () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))],
      ['scroll', () => document.body.dispatchEvent(new Event('scroll'))],
    ];
    for (const [name, act] of ways) {
      open(10, 10);
      act(); // the press that opened the menu
      expect(get(contextMenu), name).not.toBeNull();
      await vi.advanceTimersByTimeAsync(0);
      menu()!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
      expect(get(contextMenu), name).not.toBeNull();
      act();
      flushSync();
      expect(get(contextMenu), name).toBeNull();
    }
  });

  it('keeps its listeners for a menu that replaces an open one, and drops them when closed', async () => {
    const add = vi.spyOn(window, 'addEventListener');
    const remove = vi.spyOn(window, 'removeEventListener');
    open(10, 10);
    await vi.advanceTimersByTimeAsync(0);
    open(20, 20);
    await vi.advanceTimersByTimeAsync(0);
    const mine = (spy: typeof add) => spy.mock.calls.filter(([type]) => ['mousedown', 'keydown', 'scroll'].includes(type));
    expect(mine(add)).toHaveLength(3);
    expect(mine(remove)).toHaveLength(0);
    closeContextMenu();
    expect(mine(remove)).toHaveLength(3);
    const e = new KeyboardEvent('keydown', { key: 'Escape', cancelable: true });
    window.dispatchEvent(e);
    expect(e.defaultPrevented).toBe(false);
  });
});
